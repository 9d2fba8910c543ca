#include "protocol/text.h"

namespace bg {

std::string PrintableText(std::string_view text, std::size_t limit, ShownOn on) {
  std::string out(text.substr(0, limit));
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    const bool control = b < 0x20 || b == 0x7F;
    if (control || (on == ShownOn::Font && b > 0x7F)) c = '?';
  }
  return out;
}

}  // namespace bg
