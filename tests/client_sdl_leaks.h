// SDL 1.2 (on SDL2) and SDL_mixer keep a few of their own allocations past
// SDL_Quit, more with every video mode set. LeakSanitizer is told to look
// past those; a leak of ours still shows unless it is allocated inside them.
// Include this in exactly one source file of a test program.
#pragma once

inline constexpr const char* SdlLeakSuppressions =
    "leak:libSDL2-2.0.so\nleak:libSDL_mixer-1.2.so\n";

extern "C" const char* __lsan_default_suppressions() { return SdlLeakSuppressions; }
