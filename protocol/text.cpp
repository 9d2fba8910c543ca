#include "protocol/text.h"

#include "protocol/utf8.h"

namespace bg {

std::string PrintableText(std::string_view text, std::size_t limit, ShownOn on) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8CharLength(text, at);
    const auto b = static_cast<unsigned char>(text[at]);
    // A character of several bytes goes to a terminal as it is, but for the
    // C1 controls (U+0080..U+009F), which some terminals obey; the font
    // draws one '?' for it. A byte that is no UTF-8 is one '?' everywhere.
    const bool c1 = length == 2 && b == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    std::string_view shown = "?";
    if (length == 1 && b >= 0x20 && b != 0x7F) shown = text.substr(at, 1);
    else if (length > 1 && on == ShownOn::Terminal && !c1) shown = text.substr(at, length);
    if (shown.size() > limit - out.size()) break;
    out += shown;
    at += length == 0 ? 1 : length;
  }
  return out;
}

std::string QuotedText(std::string_view text, std::size_t limit, ShownOn on) {
  const std::string shown = PrintableText(text, limit, on);
  std::string quoted;
  quoted.reserve(shown.size() + 2);
  quoted += '"';
  quoted += shown;
  quoted += '"';
  return quoted;
}

}  // namespace bg
