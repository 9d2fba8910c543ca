/*
 * Walks byte strings one UTF-8 character at a time. Utf8CharLength checks and measures one
 * character, and Utf8Cut and Utf8Valid step through text with it, treating an invalid byte as a
 * one-byte step so that no byte stalls the loop.
 */
#include "protocol/utf8.h"

namespace bg {

std::size_t Utf8CharLength(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07;
  else return 0;  // a continuation byte, or a lead that only overlong forms use
  // Checked before any continuation byte is read, so a sequence cut short by the end of text gives
  // 0 and nothing past the end is touched.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C3 A9 builds 0xE9,
  // which is at least 0x80, so the result is 2; E0 80 80 builds 0, which is below 0x800, so the
  // result is 0.
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::string Utf8Cut(std::string_view text, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t length = Utf8CharLength(text, end);
    const std::size_t step = length == 0 ? 1 : length;
    if (end + step > maxBytes) break;
    end += step;
  }
  return std::string(text.substr(0, end));
}

std::string Utf8Valid(std::string_view text, std::size_t maxBytes) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    // A NUL would end the name early where it is handed on as a C string.
    const std::size_t length = text[at] == '\0' ? 0 : Utf8CharLength(text, at);
    const std::size_t step = length == 0 ? 1 : length;
    // A '?' takes one byte, just like the byte it replaces, so step is always the growth of out.
    if (out.size() + step > maxBytes) break;
    if (length == 0) out.push_back('?');
    else out.append(text.substr(at, length));
    at += step;
  }
  return out;
}

}  // namespace bg
