// The main thread's window and key events, once start-up is done: keys and
// pad buttons become held state for the input sender (under KeyMutex), the
// chat line is edited and sent, and the window is resized or made
// fullscreen (under RenderMutex).
#pragma once

#include <SDL.h>

#include "client/client.h"
#include "client/input.h"

namespace bg {

// The key-state update of the event loop: ApplyKeyEvent under keyMutex.
void UpdateKeyState(SDL_mutex* keyMutex, KeyState& keys, int eventType, int keyCode,
                    const KeyBindings& bindings = KeyBindings());

// Acts on one window event; false when it closes the window.
bool HandleEvent(ClientState& client, const SDL_Event& event);

// Waits for window events and acts on each until the window is closed.
void ServeEvents(ClientState& client);

}  // namespace bg
