// gadr_bag_commit FILE [KEY TEXT]...: opens FILE as a writable store built
// without "open now" does (creating it when missing), files each TEXT under
// its KEY (decimal or 0x hex), and closes it, which commits. Says on standard
// output what the open and the commit came to, as the store's status tells
// it, for scripts that judge the commit from outside: "open: done", "commit:
// done", either with ", in place: CAUSE" when the file was written into
// rather than replaced, or "STAGE: CODE at STEP: REASON" when refused.
// Exit status 0 when both were done, 1 when either was not, 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagfile/BagFile.h"

namespace {

const char* causeName(gadr::InPlaceCause cause) {
    switch (cause) {
        case gadr::InPlaceCause::None:
            return "none";
        case gadr::InPlaceCause::OtherLinks:
            return "other-links";
        case gadr::InPlaceCause::IdentityNotKept:
            return "identity-not-kept";
        case gadr::InPlaceCause::NoNewFile:
            return "no-new-file";
        case gadr::InPlaceCause::MountPoint:
            return "mount-point";
        case gadr::InPlaceCause::NoReplaceByHandle:
            return "no-replace-by-handle";
        case gadr::InPlaceCause::NoPlacingWithoutReplacing:
            return "no-placing-without-replacing";
    }
    return "unknown";
}

const char* codeName(gadr::BagStatus::Code code) {
    using Code = gadr::BagStatus::Code;
    switch (code) {
        case Code::Done:
            return "done";
        case Code::NotOpen:
            return "not-open";
        case Code::NotFiled:
            return "not-filed";
        case Code::ReservedKey:
            return "reserved-key";
        case Code::ReadOnly:
            return "read-only";
        case Code::NoRoom:
            return "no-room";
        case Code::OutOfMemory:
            return "out-of-memory";
        case Code::NotABagFile:
            return "not-a-bag-file";
        case Code::BrokenChain:
            return "broken-chain";
        case Code::TooLarge:
            return "too-large";
        case Code::SystemFailed:
            return "system-failed";
    }
    return "unknown";
}

const char* stepName(gadr::BagStatus::Step step) {
    using Step = gadr::BagStatus::Step;
    switch (step) {
        case Step::None:
            return "none";
        case Step::OpenFile:
            return "open-file";
        case Step::ReadFile:
            return "read-file";
        case Step::CreateFile:
            return "create-file";
        case Step::CreateTemporary:
            return "create-temporary";
        case Step::GiveIdentity:
            return "give-identity";
        case Step::WriteTemporary:
            return "write-temporary";
        case Step::FlushTemporary:
            return "flush-temporary";
        case Step::PutInPlace:
            return "put-in-place";
        case Step::FlushDirectory:
            return "flush-directory";
        case Step::WriteInPlace:
            return "write-in-place";
    }
    return "unknown";
}

bool report(const char* stage, const gadr::BagStatus& status) {
    if (status.ok() && status.inPlaceCause() == gadr::InPlaceCause::None) {
        std::printf("%s: done\n", stage);
    } else if (status.ok()) {
        std::printf("%s: done, in place: %s\n", stage, causeName(status.inPlaceCause()));
    } else {
        char reason[160];
        gadr::describeOsStatus(status.system(), reason, sizeof reason);
        std::printf("%s: %s at %s: %s\n", stage, codeName(status.code()), stepName(status.step()),
                    status.system().ok() ? "-" : reason);
    }
    return status.ok();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: gadr_bag_commit FILE [KEY TEXT]...\n");
        return 2;
    }
    gadr::BagFileOptions options;
    options.opening = gadr::BagOpening::Deferred;
    gadr::BagFile store(argv[1], options);
    if (!report("open", store.open())) return 1;
    for (int i = 2; i < argc; i += 2) {
        char* end = nullptr;
        unsigned long key = std::strtoul(argv[i], &end, 0);
        if (*end != '\0') {
            std::fprintf(stderr, "gadr_bag_commit: not a key: %s\n", argv[i]);
            return 2;
        }
        gadr::BagStatus put =
            store.write(static_cast<uint32_t>(key), argv[i + 1], static_cast<uint32_t>(std::strlen(argv[i + 1])));
        if (!report("put", put)) return 1;
    }
    return report("commit", store.close()) ? 0 : 1;
}
