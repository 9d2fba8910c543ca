// The sound library's own complaints. On a machine without a sound card
// the system's sound library writes eight lines of its own to standard
// error while the audio device is looked for; a client the launcher started
// keeps them back and says once, in words a player reads, that there is no
// sound. The library is reached at run time, so a machine without it is no
// different.
#pragma once

#include <string>

namespace bg {

// Before SDL_Init: the library's lines are counted, not written.
void HoldSoundLibraryLines();

// What the held lines said, as one line for the player: "" when none came.
std::string SoundLibraryNote();

// Forgets the lines held so far (for tests).
void ResetSoundLibraryNote();

}  // namespace bg
