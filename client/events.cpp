#include "client/events.h"

#include <algorithm>
#include <string>

#include "client/chat.h"
#include "client/window.h"

namespace bg {

namespace {

bool IsFullscreenKey(const SDL_keysym& key) {
  return key.sym == SDLK_F11 ||
         ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT));
}

// Opens, edits and sends the chat line; true when the key was the chat's.
bool HandleChatKey(ClientState& client, const SDL_keysym& key) {
  if (!client.Preferences.Messages || !client.KeyMutex) return false;
  // The server relays "[name] text" within 48 bytes; it knows the name as sent.
  const std::size_t nameLength = std::min(client.Settings.PlayerName.size(), MaxClientName);
  std::string send;
  bool handled = true;
  SDL_mutexP(client.KeyMutex);
  if (client.Chat.Open) {
    if (EditChat(client.Chat, key.sym, key.unicode, ChatTextLimit(nameLength)) == ChatOutcome::Send)
      send = std::move(client.Chat.Text);
    if (!client.Chat.Open) {
      client.Chat.Text.clear();
      SDL_EnableUNICODE(0);
    }
  } else if (key.sym == client.Preferences.Keys.Keys[ActionChat]) {
    client.Chat.Open = true;
    // Held keys are let go: the player stands while typing and after.
    client.Keys = KeyState{};
    SDL_EnableUNICODE(1);
  } else {
    handled = false;
  }
  SDL_mutexV(client.KeyMutex);
  if (!send.empty()) client.Link.SendChat(send);
  return handled;
}

}  // namespace

void UpdateKeyState(SDL_mutex* keyMutex, KeyState& keys, int eventType, int keyCode,
                    const KeyBindings& bindings) {
  SDL_mutexP(keyMutex);
  ApplyKeyEvent(keys, eventType, keyCode, bindings);
  SDL_mutexV(keyMutex);
}

void ServeEvents(ClientState& client) {
  SDL_Event event;
  while (SDL_WaitEvent(&event))
    if (!HandleEvent(client, event)) return;
}

bool HandleEvent(ClientState& client, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: return false;
    case SDL_KEYDOWN:
      if (IsFullscreenKey(event.key.keysym)) {
        SDL_mutexP(client.RenderMutex);
        ToggleFullscreen(client);
        SDL_mutexV(client.RenderMutex);
        break;
      }
      if (HandleChatKey(client, event.key.keysym)) break;
      UpdateKeyState(client.KeyMutex, client.Keys, event.type, event.key.keysym.sym,
                     client.Preferences.Keys);
      break;
    case SDL_KEYUP:
      UpdateKeyState(client.KeyMutex, client.Keys, event.type, event.key.keysym.sym,
                     client.Preferences.Keys);
      break;
    case SDL_JOYAXISMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      SDL_mutexP(client.KeyMutex);
      ApplyPadEvent(client.Pad, event, client.Preferences.Pad);
      SDL_mutexV(client.KeyMutex);
      break;
    case SDL_VIDEORESIZE:
      SDL_mutexP(client.RenderMutex);
      // Fullscreen keeps the desktop's size; the window's comes back with it.
      if (!client.Fullscreen) ResizeWindow(client, event.resize.w);
      SDL_mutexV(client.RenderMutex);
      break;
    default: break;
  }
  return true;
}

}  // namespace bg
