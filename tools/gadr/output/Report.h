// What a command found, shown once by the dispatcher: as text for people or,
// with --json, as one JSON document. A command makes its report from what it
// found and the two functions that show it.
#pragma once

#include <cstdio>
#include <memory>
#include <utility>

#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {

class Report {
public:
    virtual ~Report() = default;
    virtual void printText(std::FILE* out) const = 0;
    virtual void writeJson(JsonWriter& json) const = 0;
};

template <typename Found>
class ReportOf final : public Report {
public:
    using Text = void (*)(std::FILE* out, const Found& found);
    using Json = void (*)(JsonWriter& json, const Found& found);
    ReportOf(Found found, Text text, Json json) : found_(std::move(found)), text_(text), json_(json) {}

    void printText(std::FILE* out) const override { text_(out, found_); }
    // Reached only for a command that takes --json, which gives a writer.
    void writeJson(JsonWriter& json) const override { json_(json, found_); }

private:
    Found found_;
    Text text_;
    Json json_;
};

template <typename Found>
std::unique_ptr<Report> makeReport(Found found, typename ReportOf<Found>::Text text,
                                   typename ReportOf<Found>::Json json = nullptr) {
    return std::make_unique<ReportOf<Found>>(std::move(found), text, json);
}

}  // namespace gadr::tool
