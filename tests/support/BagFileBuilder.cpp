/*
 * Composes bag file images in memory with the bagformat accessors and reads index blocks back out
 * of them. newBagFile puts the results of bagHeader and indexBlock together through place, and
 * bagProblems has baginspect parse an image before checking it.
 */
#include "tests/support/BagFileBuilder.h"

#include <algorithm>
#include <cstring>

#include "tests/support/ImageFile.h"
#include "tools/baginspect/BagInspector.h"

namespace gadr::testing {

using namespace bagformat;

Bytes bagHeader(uint32_t entriesPerBlock, uint32_t firstBlockOffset, uint32_t magic, uint32_t signature) {
    Bytes bytes(kHeaderSize);
    putHeader(bytes.data(), BagFileHeader{magic, signature, entriesPerBlock, firstBlockOffset});
    return bytes;
}

Bytes indexBlock(uint32_t next, const std::vector<IndexEntry>& entries, uint32_t entriesPerBlock) {
    Bytes bytes(blockSizeFor(entriesPerBlock));
    putNextBlockOffset(bytes.data(), next);
    // Entries beyond entriesPerBlock are dropped without notice.
    for (uint32_t m = 0; m < entriesPerBlock; ++m) {
        putEntry(entryAt(bytes.data(), m), m < entries.size() ? entries[m] : kEmptySlot);
    }
    return bytes;
}

void place(Bytes& image, uint32_t offset, const Bytes& bytes) {
    if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + offset);
}

Bytes newBagFile(uint32_t entriesPerBlock) {
    // bagHeader's default first block offset, 16, must equal kHeaderSize, where the block is
    // placed, or the header points elsewhere.
    Bytes image = bagHeader(entriesPerBlock);
    place(image, kHeaderSize, indexBlock(0, {}, entriesPerBlock));
    return image;
}

std::vector<IndexEntry> blockEntriesAt(const Bytes& image, uint32_t offset, uint32_t entriesPerBlock) {
    std::vector<IndexEntry> entries;
    // Widened to 64 bits so that an offset near 4 GiB cannot wrap past the test; a block that does
    // not fit yields no entries.
    if (image.size() < static_cast<uint64_t>(offset) + blockSizeFor(entriesPerBlock)) return entries;
    for (uint32_t m = 0; m < entriesPerBlock; ++m) entries.push_back(getEntry(entryAt(image.data() + offset, m)));
    return entries;
}

uint32_t nextBlockAt(const Bytes& image, uint32_t offset) {
    // An offset outside the image reads as 0, the same value that ends a chain.
    return image.size() < static_cast<uint64_t>(offset) + 4 ? 0 : getNextBlockOffset(image.data() + offset);
}

std::vector<std::string> bagProblems(const Bytes& image) {
    ImageFile file(image);
    baginspect::BagView view;
    std::string reason;
    if (!baginspect::readBag(file, 0, view, reason)) return {"not a bag file: " + reason};
    return baginspect::checkBag(view);
}

}  // namespace gadr::testing
