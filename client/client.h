// The state that the client's three threads share. The main thread settles
// everything before the worker threads start; afterwards WindowSurface and
// its size are guarded by RenderMutex, what the seats hold and type by
// KeyMutex, and QuitFlag is the one flag written later (once, by the main
// thread).
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "client/assets/audio.h"
#include "client/assets/sprites.h"
#include "client/chat.h"
#include "client/client_options.h"
#include "client/input.h"
#include "client/link.h"
#include "client/ping.h"
#include "client/preferences.h"
#include "client/render.h"
#include "client/seats.h"

namespace bg {

// Twice the 240 x 228 frame.
inline constexpr int StartWindowWidth = 480;
inline constexpr int StartWindowHeight = 456;

struct Seat {
  ServerLink Link;        // opened and joined by the main thread; then only the workers use it
  std::string Name;       // sent in the join; shown over the figure
  SeatBindings Bindings;  // the keys and the pad that are this seat's
  SDL_Joystick* Pad = nullptr;  // the main thread's
  bool Playing = false;         // the server took the join
  SeatHeld Held;                // KeyMutex
  ChatLine Chat;                // KeyMutex; while open the seat's player stands
};

struct ClientState {
  ClientSettings Settings;
  ClientPreferences Preferences;  // from the settings file, read before the window opens

  SDL_Surface* WindowSurface = nullptr;  // RenderMutex
  int WindowWidth = StartWindowWidth;    // RenderMutex
  int WindowHeight = StartWindowHeight;  // RenderMutex
  int LogRow = 2;
  SDL_Surface* FallbackSurface = nullptr;  // stands in when no video mode can be set
  bool Fullscreen = false;                 // RenderMutex
  int SavedWidth = StartWindowWidth;       // the window's size before fullscreen

  // The people at this computer: one seat unless the settings ask for more.
  // Settled by the main thread before the workers start, but for what each
  // seat holds and types.
  Seat Seats[MaxSeats];
  int SeatCount = 1;

  SDL_mutex* RenderMutex = nullptr;
  SDL_mutex* KeyMutex = nullptr;
  std::atomic<bool> QuitFlag{false};

  bool LeaveAsked = false;  // KeyMutex; "Leave the game?" is open, every seat stands
  Assets Pictures;          // the receive-and-render thread's once it runs
  RenderState Render;       // the receive-and-render thread's
  AudioState Audio;
  SharedPingMeter Ping;  // the link notes its sends and the replies here
};

}  // namespace bg
