#include "tools/gadr/decoders/DmiView.h"

#include <algorithm>
#include <memory>

#include "bagfile/BagFormat.h"
#include "os/FileSystem.h"
#include "tools/baginspect/BagInspector.h"
#include "tools/gadr/decoders/StoredBag.h"
#include "tools/gadr/output/Format.h"
#include "tools/gadr/output/StoreStatus.h"
#include "tools/gadr/output/SystemErrors.h"

namespace gadr::tool {

namespace {

// A loop links back to a block already read; any other damage leaves the
// records of the blocks not read unshown.
void noteChainEnd(const baginspect::BagView& bag, DmiBagView& view) {
    std::string block = "the block at " + std::to_string(bag.stopOffset);
    const char kUnshown[] = "; records filed in it or after it are not shown";
    switch (bag.chainEnd) {
        case baginspect::ChainEnd::Terminated:
            return;
        case baginspect::ChainEnd::Loops:
            view.problems.push_back("the bag file's index chain loops back to " + block);
            return;
        case baginspect::ChainEnd::PastEndOfFile:
            view.problems.push_back("the bag file's index chain links to " + block +
                                    ", which runs past the end of the file" + kUnshown);
            return;
        case baginspect::ChainEnd::Overlaps:
            view.problems.push_back("the bag file's index chain links to " + block +
                                    ", which overlaps the header or a block before it" + kUnshown);
            return;
    }
}

// The record's bytes, or false after noting why they can't be had.
bool readRecord(File& file, const baginspect::BagView& bag, const bagformat::IndexEntry& entry, DmiRecord& record,
                DmiBagView& view) {
    std::string what = "record " + hex32(entry.key) + " (" + std::to_string(entry.size) + " bytes at " +
                       std::to_string(entry.dataOffset) + ")";
    if (uint64_t(entry.dataOffset) + entry.size > bag.fileSize) {
        view.problems.push_back(what + " runs past the end of the file; not shown");
        return false;
    }
    record.key = entry.key;
    record.bytes.assign(entry.size, 0);
    uint32_t got = 0;
    if (entry.size > 0 &&
        (!file.read(entry.dataOffset, record.bytes.data(), entry.size, got).ok() || got != entry.size)) {
        view.problems.push_back(what + " can't be read; not shown");
        return false;
    }
    return true;
}

}  // namespace

bool readDmiBag(const std::string& path, DmiBagView& view, std::string& reason) {
    view = DmiBagView();
    view.path = path;
    bool nothingThere = false;
    std::unique_ptr<File> file = openStoredBag(path, reason, &nothingThere);
    if (!file) {
        view.present = !nothingThere;
        return false;
    }
    return readDmiBagFrom(*file, path, view, reason);
}

bool readDmiBagFrom(File& file, const std::string& path, DmiBagView& view, std::string& reason) {
    view = DmiBagView();
    view.path = path;
    view.present = true;
    view.sized = file.size(view.size).ok();
    baginspect::BagView bag;
    std::string why;
    if (!baginspect::readBag(file, kStoreBaseOffset, bag, why)) {
        reason = path + " is not a bag file: " + why;
        return false;
    }
    if (bag.header.magic != bagformat::kDmiMagic) {
        reason =
            path + " is not a DMI bag file: magic " + hex32(bag.header.magic) + ", not " + hex32(bagformat::kDmiMagic);
        return false;
    }
    why = openRefusal(bag);
    if (!why.empty()) {
        reason = path + " is not a bag file: " + why;
        return false;
    }
    noteChainEnd(bag, view);
    std::vector<DmiRecord> records;
    for (const bagformat::IndexEntry& entry : baginspect::recordsByKey(bag)) {
        DmiRecord record;
        if (readRecord(file, bag, entry, record, view)) records.push_back(std::move(record));
    }
    view.groups = decodeDmiRecords(records);
    view.records = std::move(records);
    return true;
}

namespace {

std::vector<std::string> groupProblems(const std::vector<DmiGroupView>& groups) {
    std::vector<std::string> found;
    auto note = [&found](const std::string& where, const std::vector<std::string>& problems) {
        for (const std::string& p : problems) found.push_back(where + ": " + p);
    };
    for (const DmiGroupView& group : groups) {
        std::string name = "group " + std::to_string(group.groupId);
        note(name, group.problems);
        for (const DmiRowView& row : group.rows) {
            std::string rowName = name + " row " + std::to_string(row.instance);
            note(rowName, row.problems);
            for (const DmiAttributeView& a : row.attributes)
                note(rowName + " attribute " + std::to_string(a.id), a.problems);
        }
        if (group.hasIndex) note(name + " row index", group.index.problems);
    }
    return found;
}

}  // namespace

std::vector<std::string> dmiRecordProblems(const DmiBagView& view) { return groupProblems(view.groups); }

std::vector<std::string> dmiRecordProblems(const DmiRecord& record) {
    return groupProblems(decodeDmiRecords({record}));
}

void keepGroups(DmiBagView& view, const std::vector<uint16_t>& groupIds) {
    if (groupIds.empty()) return;
    std::vector<DmiGroupView> kept;
    for (DmiGroupView& group : view.groups) {
        if (std::find(groupIds.begin(), groupIds.end(), group.groupId) != groupIds.end())
            kept.push_back(std::move(group));
    }
    view.groups = std::move(kept);
}

}  // namespace gadr::tool
