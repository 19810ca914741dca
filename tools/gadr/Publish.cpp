/*
 * Runs the module's DMI calls for one gatherer and reports what they returned, as a text table or
 * as JSON. publish makes the calls and gathers every result in a Publication; the two output
 * functions only read it.
 */
#include "tools/gadr/Publish.h"

#include "tools/gadr/Format.h"
#include "tools/gadr/Snapshot.h"
#include "tools/gadr/TextTable.h"

namespace gadr::tool {

namespace {

// The pass-through values of the DMI calls: no gatherer of the module reads them.
constexpr uint32_t kPassThrough = 0;

}  // namespace

// No result stops the sequence: a later call runs whatever the earlier ones returned, and the
// report shows them all.
Publication publish(const hostside::ModuleApi& api, uint32_t index, uint32_t eventCode) {
    Publication p;
    p.index = index;
    p.name = gathererName(api, index);
    // The flag call gets the address of initRequest and DMIInit then gets its value, so the two
    // can't be swapped. The update pair below works the same way.
    p.flagInitsResult = api.FlagDMIInits(index, eventCode, kPassThrough, &p.initRequest);
    p.dmiInitResult = api.DMIInit(index, p.initRequest);
    p.flagUpdatesResult = api.FlagDMIUpdates(index, eventCode, kPassThrough, &p.updateRequest);
    p.dmiUpdateResult = api.DMIUpdate(index, p.updateRequest);
    p.fillResult = api.FillDMIInfo(index, eventCode, kPassThrough, kPassThrough);
    return p;
}

void printPublications(std::FILE* out, const std::vector<Publication>& publications) {
    TextTable table;
    table.addRow({"index", "name", "FlagDMIInits", "initRequest", "DMIInit", "FlagDMIUpdates", "updateRequest",
                  "DMIUpdate", "FillDMIInfo"});
    for (const Publication& p : publications) {
        table.addRow({std::to_string(p.index), p.name, std::to_string(p.flagInitsResult), hex32(p.initRequest),
                      std::to_string(p.dmiInitResult), std::to_string(p.flagUpdatesResult), hex32(p.updateRequest),
                      std::to_string(p.dmiUpdateResult), std::to_string(p.fillResult)});
    }
    table.print(out, "");
}

void writePublication(JsonWriter& json, const Publication& p) {
    // Pairs each JSON key with its value, in the column order of the text table. Requests are
    // plain numbers here, where the table shows them through hex32.
    const struct {
        const char* key;
        uint32_t value;
    } members[] = {{"flagDMIInits", p.flagInitsResult}, {"initRequest", p.initRequest},
                   {"dmiInit", p.dmiInitResult},        {"flagDMIUpdates", p.flagUpdatesResult},
                   {"updateRequest", p.updateRequest},  {"dmiUpdate", p.dmiUpdateResult},
                   {"fillDMIInfo", p.fillResult}};
    json.beginObject();
    json.key("index");
    json.value(static_cast<uint64_t>(p.index));
    json.key("name");
    json.value(p.name);
    for (const auto& m : members) {
        json.key(m.key);
        json.value(static_cast<uint64_t>(m.value));
    }
    json.endObject();
}

}  // namespace gadr::tool
