// Kept in the same steady states as the bag file benchmarks: new keys are
// deleted again and removed keys put back, in one untimed transaction, after
// the same windows of operations.
#include "benchmarks/SqliteBenchmarks.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/Picker.h"
#include "benchmarks/ScriptBenchmarks.h"
#include "tests/support/GrownBag.h"
#include "tests/support/TempDir.h"

namespace gadr::bench {

namespace {

using testing::Bytes;

// Owns one prepared statement and finalizes it when destroyed. Copying is deleted because a second
// owner would finalize the same handle again.
class Statement {
public:
    // A failed prepare leaves statement_ null, which prepared() reports afterwards; the return
    // code is not kept. The -1 has SQLite read the SQL up to its terminating zero.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// A database of `records` rows under the keys and with the data of the bag
// file benchmarks. Every statement runs in a transaction of its own.
class SqliteFixture {
public:
    SqliteFixture(uint32_t records, Engine engine) : db_(open(directory_.file("records.db"))), payload_(payload()) {
        ok_ = db_ != nullptr &&
              exec(engine == Engine::SqliteWal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE") &&
              exec("PRAGMA synchronous=FULL") &&
              exec("CREATE TABLE records(key INTEGER PRIMARY KEY, data BLOB NOT NULL)");
        // Prepared after the table is created, since SQLite looks up the table and its columns
        // when it compiles a statement.
        put_ = std::make_unique<Statement>(db_, "INSERT OR REPLACE INTO records(key, data) VALUES(?, ?)");
        get_ = std::make_unique<Statement>(db_, "SELECT data FROM records WHERE key = ?");
        exists_ = std::make_unique<Statement>(db_, "SELECT 1 FROM records WHERE key = ?");
        remove_ = std::make_unique<Statement>(db_, "DELETE FROM records WHERE key = ?");
        ok_ = ok_ && put_->prepared() && get_->prepared() && exists_->prepared() && remove_->prepared();
        if (!ok_) return;
        std::vector<uint32_t> keys(records);
        for (uint32_t i = 0; i < records; ++i) keys[i] = storedKey(i);
        // The rows go in as one transaction. In WAL mode the checkpoint then moves them into the
        // database file and cuts the log to zero length, so that the timed operations don't start
        // with the load still in the log.
        ok_ = putAll(keys) && (engine != Engine::SqliteWal || exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    ~SqliteFixture() {
        // Statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while one is
        // unfinalized, and the members' own destructors would run too late.
        put_.reset();
        get_.reset();
        exists_.reset();
        remove_.reset();
        sqlite3_close(db_);
    }
    SqliteFixture(const SqliteFixture&) = delete;
    SqliteFixture& operator=(const SqliteFixture&) = delete;

    bool ok() const { return ok_; }

    // One statement serves new and stored keys, as INSERT OR REPLACE takes both. SQLITE_STATIC
    // lets SQLite read payload_ in place without a copy, so payload_ must stay unchanged until the
    // step is done.
    bool put(uint32_t key) {
        sqlite3_stmt* s = put_->get();
        sqlite3_bind_int64(s, 1, key);
        sqlite3_bind_blob(s, 2, payload_.data(), static_cast<int>(payload_.size()), SQLITE_STATIC);
        return finish(s, SQLITE_DONE);
    }

    // Needs room for kRecordSize bytes in buffer; a longer blob is cut to that. The copy comes
    // before the reset because the column pointer is valid only until then.
    bool get(uint32_t key, uint8_t* buffer) {
        sqlite3_stmt* s = get_->get();
        sqlite3_bind_int64(s, 1, key);
        bool found = sqlite3_step(s) == SQLITE_ROW;
        if (found) {
            int size = sqlite3_column_bytes(s, 0);
            std::memcpy(buffer, sqlite3_column_blob(s, 0), static_cast<size_t>(std::min(size, int{kRecordSize})));
        }
        sqlite3_reset(s);
        return found;
    }

    bool exists(uint32_t key) {
        sqlite3_stmt* s = exists_->get();
        sqlite3_bind_int64(s, 1, key);
        return finish(s, SQLITE_ROW);
    }

    bool remove(uint32_t key) {
        sqlite3_stmt* s = remove_->get();
        sqlite3_bind_int64(s, 1, key);
        // A DELETE that matches no row also ends in SQLITE_DONE, so the change count is what tells
        // a removed key from an absent one.
        return finish(s, SQLITE_DONE) && sqlite3_changes(db_) == 1;
    }

    // BEGIN turns autocommit off until COMMIT, so the puts share one commit instead of syncing one
    // by one.
    bool putAll(const std::vector<uint32_t>& keys) {
        if (!exec("BEGIN")) return false;
        for (uint32_t key : keys) {
            if (!put(key)) return false;
        }
        return exec("COMMIT");
    }

    // A read transaction around the SELECTs, as a script of gets can hold one.
    bool getAll(const std::vector<uint32_t>& keys, uint8_t* buffer) {
        if (!exec("BEGIN")) return false;
        for (uint32_t key : keys) {
            if (!get(key, buffer)) return false;
        }
        return exec("COMMIT");
    }

    bool removeAll(const std::vector<uint32_t>& keys) {
        if (!exec("BEGIN")) return false;
        for (uint32_t key : keys) {
            if (!remove(key)) return false;
        }
        return exec("COMMIT");
    }

private:
    static sqlite3* open(const std::string& path) {
        sqlite3* db = nullptr;
        // SQLite usually hands back a connection even when opening fails, and it has to be closed
        // as well; closing null does nothing.
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
            sqlite3_close(db);
            return nullptr;
        }
        return db;
    }

    static Bytes payload() { return testing::grownRecordData(0, kRecordSize); }

    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Steps once and compares: SQLITE_DONE for a write, SQLITE_ROW for a lookup that found its
    // key. The reset readies the statement for new bindings and, outside BEGIN, ends the read
    // transaction of a SELECT stopped at its row.
    static bool finish(sqlite3_stmt* s, int expected) {
        bool ok = sqlite3_step(s) == expected;
        sqlite3_reset(s);
        return ok;
    }

    // Declared before db_, because members are built in this order and the connection is opened on
    // a path inside the directory. It is also destroyed after the connection has been closed.
    testing::TempDir directory_;
    sqlite3* db_;
    Bytes payload_;
    bool ok_ = false;
    std::unique_ptr<Statement> put_;
    std::unique_ptr<Statement> get_;
    std::unique_ptr<Statement> exists_;
    std::unique_ptr<Statement> remove_;
};

void fail(benchmark::State& state, const char* what) { state.SkipWithError(what); }

std::vector<uint32_t> storedKeys(const std::vector<uint32_t>& records) {
    std::vector<uint32_t> keys;
    for (uint32_t i : records) keys.push_back(storedKey(i));
    return keys;
}

// The number of keys added so far is also the index of the next new key. With 1000 records the
// window is 100: newKey(0) to newKey(99) are put, then removed untimed, and the indexes start
// again at 0.
void putNew(benchmark::State& state, SqliteFixture& db, uint32_t records) {
    uint32_t window = putNewWindow(records);
    std::vector<uint32_t> added;
    for (auto _ : state) {
        if (added.size() == window) {
            state.PauseTiming();
            if (!db.removeAll(added)) return fail(state, "cannot set back");
            added.clear();
            state.ResumeTiming();
        }
        uint32_t key = newKey(static_cast<uint32_t>(added.size()));
        if (!db.put(key)) return fail(state, "put failed");
        added.push_back(key);
    }
}

void removeKeys(benchmark::State& state, SqliteFixture& db, Picker& picker, uint32_t records) {
    // The keys must be distinct, since removing one twice fails the benchmark. With 100 records
    // the window is 10 keys, with 1000 it is 99.
    std::vector<uint32_t> picked = storedKeys(picker.distinctAscending(removalWindow(records)));
    size_t next = 0;
    for (auto _ : state) {
        if (next == picked.size()) {
            state.PauseTiming();
            // Put back before the next pick, which may choose any stored record, including those
            // just removed.
            if (!db.putAll(picked)) return fail(state, "cannot set back");
            picked = storedKeys(picker.distinctAscending(removalWindow(records)));
            next = 0;
            state.ResumeTiming();
        }
        if (!db.remove(picked[next++])) return fail(state, "remove failed");
    }
}

}  // namespace

void runSqliteBenchmark(benchmark::State& state, const Scenario& scenario) {
    SqliteFixture db(scenario.records, scenario.engine);
    if (!db.ok()) return fail(state, "cannot make the database");
    Picker picker(scenario.records);
    uint8_t buffer[kRecordSize];
    switch (scenario.operation) {
        case Operation::PutNew:
            return putNew(state, db, scenario.records);
        case Operation::PutReplace:
            for (auto _ : state) {
                if (!db.put(storedKey(picker.any()))) return fail(state, "put failed");
            }
            return;
        case Operation::Get:
            for (auto _ : state) {
                if (!db.get(storedKey(picker.any()), buffer)) return fail(state, "get failed");
            }
            return;
        case Operation::Exists:
            for (auto _ : state) {
                if (!db.exists(storedKey(picker.any()))) return fail(state, "exists failed");
            }
            return;
        case Operation::Remove:
            return removeKeys(state, db, picker, scenario.records);
        case Operation::ScriptGets: {
            // One iteration is the whole list of keys, so the time is per run; the summary divides
            // it by the ops counter.
            std::vector<uint32_t> keys = scriptGetKeys(scenario.records);
            state.counters["ops"] = static_cast<double>(keys.size());
            for (auto _ : state) {
                if (!db.getAll(keys, buffer)) return fail(state, "get failed");
            }
            return;
        }
        default:
            break;
    }
    fail(state, "no such operation on SQLite");
}

}  // namespace gadr::bench
