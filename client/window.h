// The window side of the main thread: the on-screen log, resizing and the
// farewell screen.
#pragma once

#include <SDL.h>

#include "client/client.h"

namespace bg {

// Draws text at (2, LogRow) straight onto the window, moves LogRow down by
// 14 and updates the window on screen.
void LogLine(ClientState& client, const char* text);

using SetVideoModeFunction = SDL_Surface* (*)(int width, int height, int bitsPerPixel,
                                              Uint32 flags);

// The window keeps the frame's 240 : 228 proportion: the width is the asked
// width rounded down to even, the height follows from it. When the new mode
// can't be set, the previous size is tried, then an off-screen surface is
// made, so that there is always a surface to draw on. A width of 0 keeps the
// surface and leaves nothing to draw. Call with RenderMutex held.
void ResizeWindow(ClientState& client, int requestedWidth,
                  SetVideoModeFunction setVideoMode = SDL_SetVideoMode);

// Where the frame goes in a screen of the given size: the largest rectangle
// of the frame's 240 : 228 proportion (the long side rounded to the nearest
// pixel), centred, with black bars beside or above and below it.
SDL_Rect LetterboxArea(int screenWidth, int screenHeight);

// Switches between the window and fullscreen at the desktop's size; back in
// the window, the size it had before. When the fullscreen mode can't be set
// the window stays as it was. Call with RenderMutex held.
void ToggleFullscreen(ClientState& client, SetVideoModeFunction setVideoMode = SDL_SetVideoMode);

// PresentScaled of frame into the window: all of it in a window, into the
// letterbox area in fullscreen. Call with RenderMutex held.
void PresentFrameInWindow(ClientState& client, SDL_Surface* frame);

// Black window and the version and authorship lines from the top.
void ShowFarewell(ClientState& client);

// Updates the whole window on screen when it is the video surface.
void UpdateWindow(ClientState& client);

}  // namespace bg
