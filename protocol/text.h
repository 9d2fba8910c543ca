// Text from outside (a player's name off the wire, a game announced on the
// LAN, a word typed on a command line) as this system shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bg {

// Where the text goes: a console or terminal line, which takes any byte but
// the control bytes, or our bitmap font, which draws ' '..'~' only.
enum class ShownOn { Terminal, Font };

// At most `limit` bytes of text, cut where a character ends, with what `on`
// cannot show replaced: on a terminal each control byte and C1 control, on
// the font each character beyond ASCII, one '?' each, and everywhere each
// byte that is not UTF-8. So a line break or a terminal escape in a name can
// neither forge nor garble a line, and "é" is one mark, not two.
std::string PrintableText(std::string_view text, std::size_t limit = std::string_view::npos,
                          ShownOn on = ShownOn::Terminal);

// The same between double quotes, as a message quotes what it refuses.
std::string QuotedText(std::string_view text, std::size_t limit = std::string_view::npos,
                       ShownOn on = ShownOn::Terminal);

}  // namespace bg
