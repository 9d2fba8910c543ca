/*
 * Edits the open chat line by one key press and says whether typing goes on, the line is to be
 * sent, or it is dropped.
 */
#include "client/chat.h"

namespace bg {

ChatOutcome EditChat(ChatLine& line, SDLKey key, Uint16 unicode, std::size_t limit) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: {
      line.Open = false;
      return line.Text.empty() ? ChatOutcome::Cancel : ChatOutcome::Send;
    }
    case SDLK_ESCAPE:
      line.Open = false;
      line.Text.clear();
      return ChatOutcome::Cancel;
    case SDLK_BACKSPACE:
      if (!line.Text.empty()) line.Text.pop_back();
      return ChatOutcome::Typed;
    default: break;
  }
  // Characters outside ' '..'~' (a zero unicode among them) or past limit are dropped, yet the
  // press still counts as Typed.
  if (unicode >= ' ' && unicode <= '~' && line.Text.size() < limit)
    line.Text.push_back(static_cast<char>(unicode));
  return ChatOutcome::Typed;
}

}  // namespace bg
