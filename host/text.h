// Texts from input, made safe to show in a message or a report.
#pragma once

#include <cstddef>
#include <string>

namespace shost {

// The longest part of an input text that a message quotes.
constexpr size_t kMaxQuoted = 80;

// The text with every byte that a terminal would act on or cannot show
// written as \xNN: control characters, DEL, the C1 controls and bytes that
// are no valid UTF-8.  Valid UTF-8 of printable characters stays as it is.
std::string printable(const std::string& text);

// printable(text), cut after kMaxQuoted bytes of the text with
// "... (N bytes)" appended, for quoting input in a message.
std::string shown(const std::string& text);

}  // namespace shost
