// Texts from the module's buffers shown to people: the bytes stand as they are
// where a terminal shows them as text, and anything a terminal would act on
// (control characters, bytes that are not well-formed UTF-8) is escaped.
#pragma once

#include <cstddef>
#include <string>

namespace gadr::tool {

// The length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes
// there form none (overlong forms, surrogates and values past U+10FFFF
// included).
size_t utf8SequenceLength(const std::string& text, size_t i);

// \t, \n, \r for those, \xHH for the other C0 and C1 control characters, DEL
// and every byte that is not part of a well-formed UTF-8 sequence. A backslash
// stands as it is, so that Windows paths read as they are.
std::string printableText(const std::string& text);

}  // namespace gadr::tool
