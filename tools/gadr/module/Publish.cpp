#include "tools/gadr/module/Publish.h"

#include <algorithm>

#include "host/Publication.h"
#include "tools/gadr/module/Snapshot.h"

namespace gadr::tool {

namespace {

// The pass-through values of the DMI calls: no gatherer of the module reads them.
constexpr uint32_t kPassThrough = 0;

constexpr char kField = '\t';

// The field at `from` up to the next tab, or to the end for the last one.
bool nextField(const std::string& line, size_t& from, bool last, std::string& field) {
    size_t end = last ? line.size() : line.find(kField, from);
    if (end == std::string::npos || from > line.size()) return false;
    field = line.substr(from, end - from);
    from = end + 1;
    return true;
}

bool parseCode(const std::string& text, uint32_t& code) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) return false;
    code = static_cast<uint32_t>(value);
    return true;
}

// The last whole line of `text`, without its newline.
bool lastLine(const std::string& text, std::string& line) {
    if (text.empty() || text.back() != '\n') return false;
    size_t start = text.rfind('\n', text.size() - 2);
    start = start == std::string::npos ? 0 : start + 1;
    line = text.substr(start, text.size() - 1 - start);
    return true;
}

}  // namespace

bool parsePublicationOutcome(const std::string& line, PublicationOutcome& outcome) {
    size_t at = 0;
    std::string said;
    std::string code;
    if (!nextField(line, at, false, said) || !nextField(line, at, false, code) ||
        !nextField(line, at, false, outcome.path) || !nextField(line, at, true, outcome.why) ||
        !parseCode(code, outcome.systemCode)) {
        return false;
    }
    if (said == publication::kWritten) {
        outcome.said = PublicationOutcome::Said::Written;
    } else if (said == publication::kWrittenInPlace) {
        outcome.said = PublicationOutcome::Said::WrittenInPlace;
    } else if (said == publication::kNotWritten) {
        outcome.said = PublicationOutcome::Said::NotWritten;
    } else {
        return false;
    }
    return true;
}

Publication publish(const hostside::ModuleApi& api, hostside::PublicationChannel& channel, uint32_t index,
                    uint32_t eventCode) {
    Publication p;
    p.index = index;
    p.name = gathererName(api, index);
    p.flagInitsResult = api.FlagDMIInits(index, eventCode, kPassThrough, &p.initRequest);
    p.dmiInitResult = api.DMIInit(index, p.initRequest);
    p.flagUpdatesResult = api.FlagDMIUpdates(index, eventCode, kPassThrough, &p.updateRequest);
    p.dmiUpdateResult = api.DMIUpdate(index, p.updateRequest);
    (void)channel.take();
    p.fillResult = api.FillDMIInfo(index, eventCode, kPassThrough, kPassThrough);
    std::string line;
    p.reported = lastLine(channel.take(), line) && parsePublicationOutcome(line, p.outcome);
#if !defined(_WIN32)
    // The module joins the directory and the file's name with a backslash,
    // which the Linux leg's file calls take for a separator: the file's name
    // is shown as the system has it.
    std::replace(p.outcome.path.begin(), p.outcome.path.end(), '\\', '/');
    std::replace(p.outcome.why.begin(), p.outcome.why.end(), '\\', '/');
#endif
    return p;
}

}  // namespace gadr::tool
