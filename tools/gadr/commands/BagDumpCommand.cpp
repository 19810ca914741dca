// "gadr bag dump FILE [--json]": a bag file as it stands, block by block.
#include <cstdio>
#include <string>

#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/CommonArguments.h"
#include "tools/gadr/decoders/StoredBag.h"
#include "tools/gadr/output/BagDump.h"

namespace gadr::tool {

namespace {

struct Dump {
    std::string path;
    baginspect::BagView view;
};

void printDump(std::FILE* out, const Dump& d) { printBagText(out, d.path.c_str(), d.view); }
void writeDump(JsonWriter& json, const Dump& d) { writeBagDump(json, d.path.c_str(), d.view); }

Result runBagDump(const Call& call) {
    Dump d{call.options.operands[0], {}};
    std::string error;
    if (!readStoredBag(d.path.c_str(), d.view, error)) return Result::failure(error);
    return Result::reported(makeReport(std::move(d), printDump, writeDump));
}

}  // namespace

const Command kBagDumpCommand = {
    "dump",
    "the header, the index chain and the records of a bag file",
    {"FILE [--json]"},
    "Shows the bag file FILE as it stands, read without the store: the header's\n"
    "four words, the index chain block by block with every entry's state (record,\n"
    "free-extent, empty-slot, key-without-extent), key, offset and size, and the\n"
    "records by key. The file is opened for reading, shared with other readers\n"
    "only, and never changed. Exit status 0 also for a file that is not sound\n"
    "('gadr bag check' judges that), 2 when it can't be read or is not a bag file.\n",
    kOneBagFile,
    {&kJsonOption},
    runBagDump,
};

}  // namespace gadr::tool
