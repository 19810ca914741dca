// What "gadr bag recover" makes of damaged bag files: which records it keeps
// and which it drops, and the new file it writes through the store, which must
// be sound and hold exactly the records that read whole before.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/BagFileBuilder.h"
#include "tests/support/FaultInjection.h"
#include "tests/support/ImageFile.h"
#include "tests/support/MemoryFileSystem.h"
#include "tests/unit/GadrDmiRecords.h"
#include "tools/baginspect/BagRecovery.h"
#include "tools/gadr/decoders/DmiView.h"

namespace gadr::testing {
namespace {

using namespace bagformat;
using baginspect::ChainEnd;
using baginspect::DropCause;
using baginspect::Planned;
using baginspect::Recovery;
using baginspect::RecoveryStore;
using tool::testrecords::kInteger;
using tool::testrecords::kNever;
using tool::testrecords::kNoRowKey;
using tool::testrecords::kString;

using Record = std::pair<uint32_t, std::string>;
using Records = std::map<uint32_t, std::string>;
using Dropped = std::vector<std::pair<uint32_t, DropCause>>;

constexpr char kNewPath[] = "NEW.BAG";
constexpr uint32_t kForeignMagic = 0x12345678;

const Record kRow3{
    0x00030001, rowRecord(0x00030001, kNever, {integerAttribute(1, kInteger, 1), stringAttribute(2, kString, "name")})};
const Record kIndex3{0x0003FFFF, indexRecord(1, 1, {{1, 1, kNoRowKey, kNoRowKey}})};
const Record kRow5{0x00050001, rowRecord(0x00050001, kNever, {integerAttribute(1, kInteger, -1)})};
const std::vector<Record> kThree = {kRow3, kIndex3, kRow5};

// A bag file holding records: the header, the first block at 16, the
// records' bytes one after another, then the further blocks of the chain. The
// entries and the links may be changed before the blocks are laid out.
struct Image {
    Bytes bytes;
    uint32_t entriesPerBlock;
    std::vector<IndexEntry> entries;
    std::vector<uint32_t> blockOffsets;
    std::vector<uint32_t> next;

    // The bytes with the blocks laid out as the entries and links now say.
    Bytes laidOut() const {
        Bytes out = bytes;
        for (size_t l = 0; l < blockOffsets.size(); ++l) {
            auto first = entries.begin() + std::min(entries.size(), l * entriesPerBlock);
            auto last = entries.begin() + std::min(entries.size(), (l + 1) * entriesPerBlock);
            place(out, blockOffsets[l], indexBlock(next[l], std::vector<IndexEntry>(first, last), entriesPerBlock));
        }
        return out;
    }
};

Image filed(const std::vector<Record>& records, uint32_t entriesPerBlock = kDefaultEntriesPerBlock,
            uint32_t magic = kDmiMagic) {
    Image image{bagHeader(entriesPerBlock, kHeaderSize, magic), entriesPerBlock, {}, {kHeaderSize}, {}};
    uint32_t blockSize = blockSizeFor(entriesPerBlock);
    image.bytes.resize(kHeaderSize + blockSize);
    for (const auto& [key, data] : records) {
        image.entries.push_back({key, static_cast<uint32_t>(image.bytes.size()), static_cast<uint32_t>(data.size())});
        image.bytes.insert(image.bytes.end(), data.begin(), data.end());
    }
    size_t blocks = std::max<size_t>(1, (image.entries.size() + entriesPerBlock - 1) / entriesPerBlock);
    for (size_t l = 1; l < blocks; ++l)
        image.blockOffsets.push_back(static_cast<uint32_t>(image.bytes.size() + (l - 1) * blockSize));
    for (size_t l = 0; l < blocks; ++l) image.next.push_back(l + 1 < blocks ? image.blockOffsets[l + 1] : 0);
    return image;
}

Bytes cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

std::vector<std::string> dmiProblems(uint32_t key, const uint8_t* bytes, uint32_t size) {
    return tool::dmiRecordProblems(tool::DmiRecord{key, std::vector<uint8_t>(bytes, bytes + size)});
}

// The records of an image, by key, as the inspector reads them.
Records recordsOf(const Bytes& image, baginspect::BagView& view) {
    ImageFile file(image);
    std::string reason;
    EXPECT_TRUE(baginspect::readBag(file, 0, view, reason)) << reason;
    Records records;
    for (const IndexEntry& e : baginspect::recordsByKey(view)) {
        if (e.size > 0) records[e.key].assign(image.begin() + e.dataOffset, image.begin() + e.dataOffset + e.size);
        records.emplace(e.key, "");
    }
    return records;
}

class BagRecoveryTest : public ::testing::Test {
protected:
    // Plans and writes the recovery of `image` into a new file.
    BagStatus recover(const Bytes& image, bool dmi, Recovery& recovery) {
        RecoveryStore store;
        store.anyMagic = !dmi;
        std::string reason;
        Planned planned = baginspect::planRecovery(image.data(), static_cast<uint32_t>(image.size()), store,
                                                   dmi ? dmiProblems : nullptr, recovery, reason);
        EXPECT_EQ(planned, Planned::Made) << reason;
        return baginspect::writeRecovered(recovery, image.data(), kNewPath, faults);
    }

    MemoryFileSystem fs;
    FaultInjectingFileSystem faults{fs};
};

TEST_F(BagRecoveryTest, KeepsWhatReadsWholeAndWritesItIntoASoundNewFile) {
    struct Case {
        const char* name;
        Bytes image;
        bool dmi;
        std::vector<Record> kept;
        Dropped dropped;
        ChainEnd chainEnd;
    };
    Image three = filed(kThree);
    Image twoPerBlock = filed(kThree, 2);
    const size_t whole = three.laidOut().size();
    const Case cases[] = {
        {"a sound file", three.laidOut(), true, kThree, {}, ChainEnd::Terminated},
        {"cut short in its last record",
         cut(three.laidOut(), whole - 5),
         true,
         {kRow3, kIndex3},
         {{kRow5.first, DropCause::PastEndOfFile}},
         ChainEnd::Terminated},
        {"cut short in its second block, whose records are lost",
         cut(twoPerBlock.laidOut(), twoPerBlock.blockOffsets[1] + 10),
         true,
         {kRow3, kIndex3},
         {},
         ChainEnd::PastEndOfFile},
        {"a chain that loops to its first block",
         [&] {
             Image i = three;
             i.next[0] = kHeaderSize;
             return i.laidOut();
         }(),
         true,
         kThree,
         {},
         ChainEnd::Loops},
        {"a chain that loops back from its second block",
         [&] {
             Image i = twoPerBlock;
             i.next[1] = kHeaderSize;
             return i.laidOut();
         }(),
         true,
         kThree,
         {},
         ChainEnd::Loops},
        {"two records over the same bytes, both dropped",
         [&] {
             Image i = three;
             i.entries[2].dataOffset = i.entries[0].dataOffset + 4;
             return i.laidOut();
         }(),
         true,
         {kIndex3},
         {{kRow3.first, DropCause::Overlaps}, {kRow5.first, DropCause::Overlaps}},
         ChainEnd::Terminated},
        {"a record over the index block",
         [&] {
             Image i = three;
             i.entries[2].dataOffset = 100;
             return i.laidOut();
         }(),
         true,
         {kRow3, kIndex3},
         {{kRow5.first, DropCause::Overlaps}},
         ChainEnd::Terminated},
        {"a record over the header",
         [&] {
             Image i = three;
             i.entries[0].dataOffset = 4;
             return i.laidOut();
         }(),
         true,
         {kIndex3, kRow5},
         {{kRow3.first, DropCause::Overlaps}},
         ChainEnd::Terminated},
        {"a free extent over a record, which holds nothing",
         [&] {
             Image i = three;
             i.entries.push_back(freeExtent(i.entries[0].dataOffset, 10));
             return i.laidOut();
         }(),
         true,
         kThree,
         {},
         ChainEnd::Terminated},
        {"a key filed twice: the first record is the one the store reads",
         [&] {
             Image i = three;
             i.entries.push_back({kRow3.first, i.entries[2].dataOffset, i.entries[2].size});
             return i.laidOut();
         }(),
         true,
         kThree,
         {{kRow3.first, DropCause::LaterRecordOfKey}},
         ChainEnd::Terminated},
        {"a key filed twice whose first record runs past the end",
         [&] {
             Image i = three;
             i.entries.insert(i.entries.begin(), IndexEntry{kRow3.first, 5000, 48});
             return i.laidOut();
         }(),
         true,
         {kIndex3, kRow5},
         {{kRow3.first, DropCause::PastEndOfFile}, {kRow3.first, DropCause::LaterRecordOfKey}},
         ChainEnd::Terminated},
        {"a key without an extent",
         [&] {
             Image i = three;
             i.entries.push_back({0x00070001, 0, 10});
             return i.laidOut();
         }(),
         true,
         kThree,
         {{0x00070001, DropCause::NoExtent}},
         ChainEnd::Terminated},
        {"a DMI row that does not decode",
         filed({kRow3, kIndex3, {kRow5.first, rowRecord(0x00050002, kNever, {integerAttribute(1, kInteger, -1)})}})
             .laidOut(),
         true,
         {kRow3, kIndex3},
         {{kRow5.first, DropCause::Malformed}},
         ChainEnd::Terminated},
        {"a row index that does not decode",
         filed({kRow3, {kIndex3.first, indexRecord(2, 1, {{1, 1, kNoRowKey, kNoRowKey}})}, kRow5}).laidOut(),
         true,
         {kRow3, kRow5},
         {{kIndex3.first, DropCause::Malformed}},
         ChainEnd::Terminated},
        {"a DMI record of no bytes, pointing past the end",
         [&] {
             Image i = three;
             i.entries.push_back({0x00090001, 9999, 0});
             return i.laidOut();
         }(),
         true,
         kThree,
         {{0x00090001, DropCause::Malformed}},
         ChainEnd::Terminated},
        {"another store's file: its records are not DMI ones",
         [&] {
             Image i = filed({kRow3, {kRow5.first, "not a row"}}, kDefaultEntriesPerBlock, kForeignMagic);
             i.entries.push_back({0x00090001, 9999, 0});
             return i.laidOut();
         }(),
         false,
         {kRow3, {kRow5.first, "not a row"}, {0x00090001, ""}},
         {},
         ChainEnd::Terminated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.dropFile(kNewPath);
        Recovery recovery;
        ASSERT_TRUE(recover(c.image, c.dmi, recovery).ok());
        EXPECT_EQ(recovery.view.chainEnd, c.chainEnd);
        Dropped dropped;
        for (const baginspect::DroppedRecord& d : recovery.dropped) dropped.emplace_back(d.entry.key, d.cause);
        EXPECT_EQ(dropped, c.dropped);

        Bytes made = fs.fileBytes(kNewPath);
        EXPECT_EQ(bagProblems(made), std::vector<std::string>());
        baginspect::BagView view;
        Records records = recordsOf(made, view);
        EXPECT_EQ(records, Records(c.kept.begin(), c.kept.end()));
        EXPECT_EQ(view.header.magic, recovery.view.header.magic);
        EXPECT_EQ(view.header.entriesPerBlock, recovery.view.header.entriesPerBlock);
        if (c.dmi) {
            std::vector<tool::DmiRecord> dmi;
            for (const auto& [key, bytes] : records)
                dmi.push_back({key, std::vector<uint8_t>(bytes.begin(), bytes.end())});
            EXPECT_TRUE(tool::dmiGroupsSound(tool::decodeDmiRecords(dmi)));
        }
        // What the file lacks, bag check names as a finding of its own.
        std::vector<std::string> findings = bagProblems(c.image);
        for (const baginspect::DroppedRecord& d : recovery.dropped) {
            if (d.cause != DropCause::PastEndOfFile) continue;
            std::string finding = baginspect::entryName(d.entry) + " " + d.reason;
            EXPECT_NE(std::find(findings.begin(), findings.end(), finding), findings.end()) << finding;
        }
    }
}

TEST_F(BagRecoveryTest, RefusesWhatIsNotABagFileOfTheStore) {
    struct Case {
        const char* name;
        Bytes image;
        bool anyMagic;
        Planned planned;
    };
    const Case cases[] = {
        {"another store's magic", filed(kThree, kDefaultEntriesPerBlock, kForeignMagic).laidOut(), false,
         Planned::OtherMagic},
        {"a bad signature",
         [] {
             Bytes image = filed(kThree).laidOut();
             place(image, 0, bagHeader(kDefaultEntriesPerBlock, kHeaderSize, kDmiMagic, 0));
             return image;
         }(),
         true, Planned::NotABagFile},
        {"a header cut short", cut(filed(kThree).laidOut(), 10), true, Planned::NotABagFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryStore store;
        store.anyMagic = c.anyMagic;
        Recovery recovery;
        std::string reason;
        EXPECT_EQ(baginspect::planRecovery(c.image.data(), static_cast<uint32_t>(c.image.size()), store, nullptr,
                                           recovery, reason),
                  c.planned);
        EXPECT_FALSE(reason.empty());
    }
}

// Every I/O operation of the writing fails in turn: the recovery then says so
// and leaves nothing at the new file's name or beside it.
TEST_F(BagRecoveryTest, AFailedWriteLeavesNoNewFile) {
    Bytes image = filed(kThree, 2).laidOut();
    fs.setFile("OLD.BAG", image);
    uint32_t failed = 0;
    for (uint32_t k = 1;; ++k) {
        SCOPED_TRACE(k);
        fs.dropFile(kNewPath);
        faults.failAt(k);
        Recovery recovery;
        BagStatus status = recover(image, true, recovery);
        if (!faults.fired()) break;
        if (status.ok()) {
            EXPECT_EQ(bagProblems(fs.fileBytes(kNewPath)), std::vector<std::string>());
            continue;
        }
        ++failed;
        EXPECT_EQ(fs.paths(), std::vector<std::string>{"OLD.BAG"});
    }
    EXPECT_GT(failed, 3u);
}

}  // namespace
}  // namespace gadr::testing
