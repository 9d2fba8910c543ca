// UTF-8 for names and lines that come from outside: where a character
// starts and ends, so that no cut leaves half of one, and what a valid copy
// of arbitrary bytes looks like (D-Bus and Avahi abort on anything else).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bg {

// The length in bytes of the character that starts text[at], or 0 when the
// bytes there are not a valid UTF-8 character (a stray continuation byte, a
// truncated or overlong sequence, a surrogate, beyond U+10FFFF).
std::size_t Utf8CharLength(std::string_view text, std::size_t at);

// The longest head of text of at most maxBytes that ends on a character
// boundary. Bytes that are not valid UTF-8 count as one character each.
std::string Utf8Cut(std::string_view text, std::size_t maxBytes);

// Valid UTF-8 without NUL, of at most maxBytes: every NUL and every byte
// that is not part of a valid character becomes '?', then the result is cut
// at a character boundary.
std::string Utf8Valid(std::string_view text, std::size_t maxBytes);

}  // namespace bg
