/*
 * Checks the text a TextBuffer holds together with the size of its block, since the two follow
 * separate rules. Construction, copying and concat take just the text and its terminator, while
 * assign takes half as much again and reuses a block that still fits well. A buffer with no text,
 * with a null pointer and capacity 0, is kept distinct from one holding an empty text, and it is
 * also what a failed allocation leaves behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/TextBuffer.h"
#include "tests/support/AllocationFailure.h"

namespace gadr {
namespace {

std::string textOf(const TextBuffer& buffer) { return buffer.text() == nullptr ? "<none>" : buffer.text(); }

// The width is a minimum, so 123 in width 2 stays whole. The fill goes in front of the sign as
// well: -5 in width 4 gives "00-5". The capacity uses integer division, so "05" needs 3 bytes and
// gets 3 * 3 / 2 = 4.
TEST(TextBufferTest, FromNumberFillsInFrontOfTheWholeText) {
    struct Case {
        int32_t value;
        uint32_t width;
        char fill;
        std::string expected;
    } cases[] = {
        {5, 2, '0', "05"},
        {12, 2, '0', "12"},
        {123, 2, '0', "123"},
        {4, 0, ' ', "4"},
        {-5, 4, '0', "00-5"},
        {7, 20, '*', std::string(19, '*') + "7"},
        {0, 1, '0', "0"},
        {-2147483647 - 1, 0, ' ', "-2147483648"},
        {-2147483647 - 1, 13, '#', "##-2147483648"},
        {42, 12, '.', "..........42"},
        {42, 13, '.', "...........42"},
    };
    for (const Case& c : cases) {
        TextBuffer number = TextBuffer::fromNumber(c.value, c.width, c.fill);
        EXPECT_EQ(textOf(number), c.expected) << c.value << " in width " << c.width;
        // Built by one assign on an empty TextBuffer.
        EXPECT_EQ(number.capacity(), (3 * (c.expected.size() + 1)) / 2) << c.value << " in width " << c.width;
    }
}

TEST(TextBufferTest, ConcatTakesNoTextAsEmpty) {
    struct Case {
        const char* a;  // null: a TextBuffer with no text
        const char* b;
        std::string expected;
        uint32_t capacity;
    } cases[] = {
        {"4", ".", "4.", 3}, {nullptr, "x", "x", 2}, {"x", nullptr, "x", 2}, {nullptr, nullptr, "", 1}, {"", "", "", 1},
    };
    // Joining two buffers without text yields an empty text with capacity 1 for its terminator,
    // not a buffer without text.
    for (const Case& c : cases) {
        TextBuffer a = c.a != nullptr ? TextBuffer(c.a) : TextBuffer();
        TextBuffer b = c.b != nullptr ? TextBuffer(c.b) : TextBuffer();
        TextBuffer joined = TextBuffer::concat(a, b);
        std::string label = textOf(a) + " + " + textOf(b);
        EXPECT_EQ(textOf(joined), c.expected) << label;
        EXPECT_EQ(joined.capacity(), c.capacity) << label;
    }
}

// "abc" needs 4 bytes and gets 6. "a" needs 2, under half of 6, so it moves to a block of 3;
// "abcd" needs 5 and grows to 7; "xyz" needs 4 and stays in the 7.
TEST(TextBufferTest, AssignKeepsTheBlockBetweenHalfAndAllOfIt) {
    struct Step {
        const char* text;
        uint32_t capacity;
    } steps[] = {{"abc", 6}, {"a", 3}, {"abcd", 7}, {"xyz", 7}, {"", 1}, {nullptr, 1}, {"0123456789", 16}};
    TextBuffer buffer;
    for (const Step& s : steps) {
        const char* before = buffer.text();
        // Worked out before assign changes the buffer. An unchanged capacity alone would not show
        // reuse, as a new block could have the same size.
        bool keeps = buffer.capacity() == s.capacity && before != nullptr;
        TextBuffer& self = buffer.assign(s.text);
        std::string label = s.text == nullptr ? "<null>" : s.text;
        EXPECT_EQ(&self, &buffer) << label;
        EXPECT_EQ(textOf(buffer), s.text == nullptr ? "" : s.text) << label;
        EXPECT_EQ(buffer.capacity(), s.capacity) << label;
        if (keeps) {
            EXPECT_EQ(buffer.text(), before) << label << ": the block was kept";
        }
    }
}

TEST(TextBufferTest, ConstructionAndCopies) {
    TextBuffer fromNull(nullptr);
    EXPECT_EQ(textOf(fromNull), "");
    EXPECT_EQ(fromNull.capacity(), 1u);

    TextBuffer empty;
    TextBuffer copyOfEmpty(empty);
    EXPECT_EQ(copyOfEmpty.text(), nullptr);
    EXPECT_EQ(copyOfEmpty.capacity(), 0u);

    // A copy is sized to the text, not to the source's block.
    TextBuffer roomy;
    roomy.assign("abcdef");
    ASSERT_EQ(roomy.capacity(), 10u);
    TextBuffer copy(roomy);
    EXPECT_EQ(textOf(copy), "abcdef");
    EXPECT_EQ(copy.capacity(), 7u);
    EXPECT_NE(copy.text(), roomy.text());
}

TEST(TextBufferTest, WithoutMemoryATextBufferHoldsNoText) {
    const TextBuffer source("source");
    const TextBuffer tail("!");
    struct Case {
        const char* name;
        std::function<TextBuffer()> make;
        std::string expected;
    } cases[] = {
        {"from a text", [] { return TextBuffer("abc"); }, "abc"},
        {"a copy", [&] { return TextBuffer(source); }, "source"},
        {"concat", [&] { return TextBuffer::concat(source, tail); }, "source!"},
        {"fromNumber", [] { return TextBuffer::fromNumber(-5, 4, '0'); }, "00-5"},
        {"assign", [] { return std::move(TextBuffer("x").assign("longer")); }, "longer"},
    };
    for (const Case& c : cases) {
        // Raises k until a run finishes without a failure, so each allocation of the operation
        // fails once. The sources are built outside the loop to keep their allocations out of the
        // count.
        for (uint32_t k = 1;; ++k) {
            testing::AllocationFailure failure(k);
            TextBuffer made = c.make();
            if (!failure.fired()) {
                EXPECT_EQ(textOf(made), c.expected) << c.name;
                break;
            }
            // The whole text, or none at all.
            if (made.text() != nullptr) {
                EXPECT_EQ(textOf(made), c.expected) << c.name << ", k = " << k;
            } else {
                EXPECT_EQ(made.capacity(), 0u) << c.name << ", k = " << k;
            }
        }
    }
}

}  // namespace
}  // namespace gadr
