/*
 * Judges how long the server has been silent, maps key presses to answers of the leave question,
 * and draws a centred notice band.
 */
#include "client/lifeline.h"

#include "client/assets/font.h"

namespace bg {

ServerSilence JudgeSilence(Uint32 lastHeard, Uint32 now) {
  // Unsigned subtraction stays right across the clock's wrap: lastHeard 0xFFFFFF00 and now 0x100
  // give 512 ms.
  const Uint32 quiet = now - lastHeard;
  if (quiet >= ServerGoneMs) return ServerSilence::Gone;
  if (quiet >= ServerQuietMs) return ServerSilence::Quiet;
  return ServerSilence::Heard;
}

LeaveAnswer AnswerLeaveKey(bool asking, SDLKey key) {
  if (!asking) return key == SDLK_ESCAPE ? LeaveAnswer::Ask : LeaveAnswer::Pending;
  if (key == SDLK_RETURN || key == SDLK_KP_ENTER) return LeaveAnswer::Leave;
  if (key == SDLK_ESCAPE) return LeaveAnswer::Stay;
  return LeaveAnswer::Pending;
}

void DrawNotice(SDL_Surface* frame, const char* line, const char* second) {
  if (!frame) return;
  constexpr int LineHeight = 12;
  const int lines = second ? 2 : 1;
  // One line gives an 18-pixel band and two give 30; on a 228-high frame, one line puts the band's
  // top at 105.
  const int height = lines * LineHeight + 6;
  const int top = (frame->h - height) / 2;
  SDL_Rect band = {0, static_cast<Sint16>(top), static_cast<Uint16>(frame->w),
                   static_cast<Uint16>(height)};
  SDL_FillRect(frame, &band, SDL_MapRGB(frame->format, 0, 0, 0));
  DrawDefaultTextCentred(frame, top + 4, line);
  if (second) DrawDefaultTextCentred(frame, top + 4 + LineHeight, second);
}

}  // namespace bg
