// What a client started by the launcher does about a server that falls
// silent, and about the Esc key. Both are settings ([client] server_watch
// and ask_before_leaving) that default to on only in a client the launcher
// started; without them the client is as it always was.
#pragma once

#include <SDL.h>

#include "client/assets/sprites.h"

namespace bg {

// Silence from the server: after QuietMs a notice, after GoneMs the end.
inline constexpr Uint32 ServerQuietMs = 3000;
inline constexpr Uint32 ServerGoneMs = 15000;
// How often a watching receiver wakes to look at the silence.
inline constexpr int WatchWakeMs = 200;
// The status the client ends with when the server went away; the launcher
// turns it into a line of its own.
inline constexpr int ExitServerGone = -102;

enum class ServerSilence { Heard, Quiet, Gone };
ServerSilence JudgeSilence(Uint32 lastHeard, Uint32 now);

inline constexpr const char* ServerQuietText = "waiting for the server...";
inline constexpr const char* LeaveQuestionText = "Leave the game?";
inline constexpr const char* LeaveAnswersText = "Enter leaves, Esc stays";

// The Esc question's state: asked, and what a key does to it.
enum class LeaveAnswer { Ask, Leave, Stay, Pending };
// A key press while the question is open (Enter leaves, Esc stays, others
// wait), or Esc while it is closed (Ask).
LeaveAnswer AnswerLeaveKey(bool asking, SDLKey key);

// A notice of one or two lines in a dark band across the middle of the frame.
void DrawNotice(SDL_Surface* frame, const char* line, const char* second = nullptr);

}  // namespace bg
