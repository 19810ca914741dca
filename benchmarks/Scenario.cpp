/*
 * Builds the name a benchmark goes by from its scenario, with parts joined by slashes: engine,
 * operation, then record count and flushing where they apply. The bag engine getting from 1000
 * records without flushing gives "bag/get/1000/no-flush".
 */
#include "benchmarks/Scenario.h"

namespace gadr::bench {

const char* engineName(Engine engine) {
    switch (engine) {
        case Engine::Bag:
            return "bag";
        case Engine::SqliteWal:
            return "sqlite-wal";
        case Engine::SqliteRollback:
            return "sqlite-rollback";
    }
    // Reached only by a value that is none of the cases; without a default, compilers can warn of
    // an enumerator left out above.
    return "?";
}

const char* operationName(Operation operation) {
    switch (operation) {
        case Operation::PutNew:
            return "put-new";
        case Operation::PutReplace:
            return "put-replace";
        case Operation::Get:
            return "get";
        case Operation::Exists:
            return "exists";
        case Operation::Remove:
            return "remove";
        case Operation::Compact:
            return "compact";
        case Operation::CommitBare:
            return "commit-bare";
        case Operation::PublishWin32Data:
            return "publish-index-0";
        case Operation::PublishSecurityInfo:
            return "publish-index-3";
        case Operation::PublishWin32DataChanging:
            return "publish-index-0-row-removed";
        case Operation::PublishSecurityInfoChanging:
            return "publish-index-3-row-removed";
        case Operation::ScriptGets:
            return "script-gets";
        case Operation::ScriptMixed:
            return "script-mixed";
        case Operation::ScriptPuts:
            return "script-puts-batch-1";
    }
    return "?";
}

std::string scenarioName(const Scenario& s) {
    std::string name = std::string(engineName(s.engine)) + "/" + operationName(s.operation);
    // Publishing calls have no record count in their names, as in "bag/publish-index-0/flush".
    if (!isPublishing(s.operation)) name += "/" + std::to_string(s.records);
    // Other engines get no flushing part, so two of their scenarios that differ in flushing alone
    // would share a name.
    if (s.engine == Engine::Bag) name += s.flushing == Flushing::Real ? "/flush" : "/no-flush";
    return name;
}

}  // namespace gadr::bench
