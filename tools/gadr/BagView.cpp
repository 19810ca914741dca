/*
 * Checks a path through the file system alone, without opening the file, and reports what it
 * found. viewBagFile fills a BagView that printBagView turns into text lines and writeBagView into
 * one JSON object. Both reports only read the view, so they can run in either order.
 */
#include "tools/gadr/BagView.h"

#include <filesystem>
#include <system_error>

namespace gadr::tool {

BagView viewBagFile(const std::string& path) {
    namespace fs = std::filesystem;
    BagView view;
    view.path = path;
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    // A missing file can set error as well, so this test has to come first: a file that isn't
    // there is no problem and leaves the view sound.
    if (status.type() == fs::file_type::not_found) return view;
    if (error || !fs::is_regular_file(status)) {
        view.problems.push_back("cannot read " + path + ": " + (error ? error.message() : "not a file"));
        return view;
    }
    view.present = true;
    view.size = fs::file_size(path, error);
    if (error) view.problems.push_back("cannot read " + path + ": " + error.message());
    return view;
}

void printBagView(std::FILE* out, const BagView& view) {
    if (view.present) {
        std::fprintf(out, "%s  %llu bytes\n", view.path.c_str(), static_cast<unsigned long long>(view.size));
    } else {
        std::fprintf(out, "%s  not present\n", view.path.c_str());
    }
    for (const std::string& problem : view.problems) std::fprintf(out, "   problem: %s\n", problem.c_str());
}

void writeBagView(JsonWriter& json, const BagView& view) {
    json.beginObject();
    json.key("path");
    json.value(view.path);
    json.key("size");
    if (view.present) {
        json.value(static_cast<uint64_t>(view.size));
    } else {
        json.null();
    }
    json.key("problems");
    json.beginArray();
    for (const std::string& problem : view.problems) json.value(problem);
    json.endArray();
    json.endObject();
}

}  // namespace gadr::tool
