#include "tools/gadr/output/PublicationReport.h"

#include "host/Publication.h"
#include "tools/gadr/output/Format.h"
#include "tools/gadr/output/StoreStatus.h"
#include "tools/gadr/output/TextTable.h"

namespace gadr::tool {

namespace {

// What the module said became of the publication, as the module says it; null
// when it said nothing.
const char* outcomeWord(const Publication& p) {
    if (!p.reported) return nullptr;
    switch (p.outcome.said) {
        case PublicationOutcome::Said::Written:
            return publication::kWritten;
        case PublicationOutcome::Said::WrittenInPlace:
            return publication::kWrittenInPlace;
        case PublicationOutcome::Said::NotWritten:
            return publication::kNotWritten;
    }
    return nullptr;
}

}  // namespace

void printPublications(std::FILE* out, const std::vector<Publication>& publications) {
    TextTable table;
    table.addRow({"index", "name", "FlagDMIInits", "initRequest", "DMIInit", "FlagDMIUpdates", "updateRequest",
                  "DMIUpdate", "FillDMIInfo", "bag file"});
    for (const Publication& p : publications) {
        const char* said = outcomeWord(p);
        table.addRow({std::to_string(p.index), p.name, std::to_string(p.flagInitsResult), hex32(p.initRequest),
                      std::to_string(p.dmiInitResult), std::to_string(p.flagUpdatesResult), hex32(p.updateRequest),
                      std::to_string(p.dmiUpdateResult), std::to_string(p.fillResult),
                      said != nullptr ? said : "not said"});
    }
    table.print(out, "");
}

void writePublication(JsonWriter& json, const Publication& p) {
    const struct {
        const char* key;
        uint32_t value;
    } members[] = {{"flagDMIInits", p.flagInitsResult}, {"initRequest", p.initRequest},
                   {"dmiInit", p.dmiInitResult},        {"flagDMIUpdates", p.flagUpdatesResult},
                   {"updateRequest", p.updateRequest},  {"dmiUpdate", p.dmiUpdateResult},
                   {"fillDMIInfo", p.fillResult}};
    json.beginObject();
    json.member("index", p.index);
    json.member("name", p.name);
    for (const auto& m : members) json.member(m.key, m.value);
    const char* said = outcomeWord(p);
    json.key("bagFile");
    if (said == nullptr) {
        json.null();
    } else {
        json.beginObject();
        json.member("outcome", said);
        json.member("reason", p.outcome.why);
        json.member("systemCode", p.outcome.systemCode);
        json.endObject();
    }
    json.endObject();
}

void writeSystemError(JsonWriter& json, const OsStatus& system) {
    json.key("systemError");
    if (system.ok()) {
        json.null();
        return;
    }
    json.beginObject();
    json.member("code", system.code());
    json.member("text", systemWords(system));
    json.endObject();
}

}  // namespace gadr::tool
