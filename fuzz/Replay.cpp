// A main for a fuzz target without libFuzzer: runs the target once on each
// file named on the command line and on each file under each directory named
// there, in name order, so that the normal compilers of both legs replay the
// seeds. A target's own checks abort or trap, which ends the run there; the
// input it was on is the last one printed. Exit status 0 when every input
// ran, 1 when an input could not be read, a target answered other than 0 or
// -1, or there was no input at all (a wrong path must not pass as a replay).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
#if defined(GADR_FUZZ_INITIALIZE)
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
#endif

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
// An unhandled exception, a trap among them, ends the process with its code
// and says so. Without a filter Wine starts its debugger, which waits for
// nobody, and Windows may show an error box that waits too.
LONG WINAPI reportException(EXCEPTION_POINTERS* exception) {
    std::fprintf(stderr, "replay: exception 0x%08lx\n", exception->ExceptionRecord->ExceptionCode);
    std::fflush(stderr);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

bool collect(const fs::path& path, std::vector<fs::path>& inputs) {
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        inputs.push_back(path);
        return true;
    }
    if (!fs::is_directory(path, error)) return false;
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) found.push_back(it->path());
    }
    if (error) return false;
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    SetUnhandledExceptionFilter(reportException);
#endif
#if defined(GADR_FUZZ_INITIALIZE)
    LLVMFuzzerInitialize(&argc, &argv);
#endif
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!collect(argv[i], inputs)) {
            std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs (usage: %s FILE_OR_DIRECTORY...)\n", argc > 0 ? argv[0] : "replay");
        return 1;
    }
    for (const fs::path& input : inputs) {
        std::printf("replay: %s\n", input.string().c_str());
        std::fflush(stdout);
        std::ifstream file(input, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "replay: cannot open %s\n", input.string().c_str());
            return 1;
        }
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A buffer of exactly the input's size, as libFuzzer passes it, so that
        // the sanitizers see a read past its end.
        std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        int answer = LLVMFuzzerTestOneInput(data.get(), bytes.size());
        if (answer != 0 && answer != -1) {
            std::fprintf(stderr, "replay: the target answered %d on %s\n", answer, input.string().c_str());
            return 1;
        }
    }
    std::printf("replay: %lu inputs, each run once\n", static_cast<unsigned long>(inputs.size()));
    return 0;
}
