#include "client/chat.h"

namespace bg {

ChatOutcome EditChat(ChatLine& line, SDLKey key, Uint16 unicode, std::size_t limit) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: {
      line.open = false;
      return line.text.empty() ? ChatOutcome::Cancel : ChatOutcome::Send;
    }
    case SDLK_ESCAPE:
      line.open = false;
      line.text.clear();
      return ChatOutcome::Cancel;
    case SDLK_BACKSPACE:
      if (!line.text.empty()) line.text.pop_back();
      return ChatOutcome::Typed;
    default: break;
  }
  if (unicode >= ' ' && unicode <= '~' && line.text.size() < limit)
    line.text.push_back(static_cast<char>(unicode));
  return ChatOutcome::Typed;
}

}  // namespace bg
