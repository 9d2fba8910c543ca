// The one-line chat input: opened with the chat key when messages are on,
// typed into while open, sent with Enter, dropped with Esc. Editing is a
// function of the key events, so tests drive it with tables.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <string>

namespace bg {

// The server relays a chat as 8, 5, n, "[" name "] " text, RecEnd: seven
// bytes around the name and the text, and the whole within 48 bytes.
inline constexpr std::size_t ChatRelayOverhead = 7;
inline constexpr std::size_t MaxChatRelay = 48;

// The longest text whose relayed line stays within 48 bytes for a sender
// name of nameLength bytes.
constexpr std::size_t ChatTextLimit(std::size_t nameLength) {
  return nameLength + ChatRelayOverhead >= MaxChatRelay
             ? 0
             : MaxChatRelay - ChatRelayOverhead - nameLength;
}

struct ChatLine {
  bool Open = false;
  std::string Text;
};

enum class ChatOutcome { Typed, Send, Cancel };

// One key press while the line is open: printable characters (from
// unicode, the font's ' '..'~') are appended up to limit bytes, Backspace
// takes the last one back, Enter asks to send a non-empty line (an empty
// one just closes), Esc cancels. Send and Cancel close the line.
ChatOutcome EditChat(ChatLine& line, SDLKey key, Uint16 unicode, std::size_t limit);

}  // namespace bg
