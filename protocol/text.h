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

// The first `limit` bytes of text with every byte that `on` cannot show
// replaced by '?', so a line break or a terminal escape in a name can
// neither forge nor garble a line.
std::string PrintableText(std::string_view text, std::size_t limit = std::string_view::npos,
                          ShownOn on = ShownOn::Terminal);

}  // namespace bg
