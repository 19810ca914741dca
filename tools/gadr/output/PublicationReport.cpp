#include "tools/gadr/output/PublicationReport.h"

#include "tools/gadr/output/Format.h"
#include "tools/gadr/output/StoreStatus.h"
#include "tools/gadr/output/TextTable.h"

namespace gadr::tool {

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
