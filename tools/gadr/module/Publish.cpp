#include "tools/gadr/module/Publish.h"

#include "tools/gadr/module/Snapshot.h"

namespace gadr::tool {

namespace {

// The pass-through values of the DMI calls: no gatherer of the module reads them.
constexpr uint32_t kPassThrough = 0;

}  // namespace

Publication publish(const hostside::ModuleApi& api, uint32_t index, uint32_t eventCode) {
    Publication p;
    p.index = index;
    p.name = gathererName(api, index);
    p.flagInitsResult = api.FlagDMIInits(index, eventCode, kPassThrough, &p.initRequest);
    p.dmiInitResult = api.DMIInit(index, p.initRequest);
    p.flagUpdatesResult = api.FlagDMIUpdates(index, eventCode, kPassThrough, &p.updateRequest);
    p.dmiUpdateResult = api.DMIUpdate(index, p.updateRequest);
    p.fillResult = api.FillDMIInfo(index, eventCode, kPassThrough, kPassThrough);
    return p;
}

}  // namespace gadr::tool
