// The DMI view of a bag file for people or as JSON, and the parts of it that
// other reports about the same records show.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/gadr/decoders/DmiView.h"
#include "tools/gadr/output/JsonWriter.h"

namespace gadr::tool {

void printDmiBag(std::FILE* out, const DmiBagView& view);
// Only the rows' values, one "name: value" line each (the attribute's id where
// it has no known name), and the problems: no keys, lengths, stamps or row
// indexes.
void printDmiBagQuiet(std::FILE* out, const DmiBagView& view);
void writeDmiBag(JsonWriter& json, const DmiBagView& view);

// Parts of the JSON view, for other reports about the same records.
void writeDmiStamp(JsonWriter& json, const DmiStamp& stamp);
void writeDmiAttribute(JsonWriter& json, uint16_t groupId, const DmiAttributeView& attribute);
// "boot device index" or "attribute 9".
std::string attributeLabel(uint16_t groupId, uint32_t attributeId);

}  // namespace gadr::tool
