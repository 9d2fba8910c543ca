#include "client/events.h"

#include <algorithm>
#include <string>

#include "client/chat.h"
#include "client/lifeline.h"
#include "client/window.h"

namespace bg {

namespace {

bool IsFullscreenKey(const SDL_keysym& key) {
  return key.sym == SDLK_F11 ||
         ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT));
}

// The seat whose chat line is open, or -1; at most one is open at a time.
int TypingSeat(const ClientState& client) {
  for (int s = 0; s < client.SeatCount; ++s)
    if (client.Seats[s].Chat.Open) return s;
  return -1;
}

// Opens, edits and sends a seat's chat line: while one is open every key
// types into it; otherwise a seat's chat key opens that seat's line. True
// when the key was the chat's.
bool HandleChatKey(ClientState& client, const SDL_keysym& key) {
  if (!client.Preferences.Messages || !client.KeyMutex) return false;
  std::string send;
  bool handled = true;
  SDL_mutexP(client.KeyMutex);
  int s = TypingSeat(client);
  if (s >= 0) {
    Seat& seat = client.Seats[s];
    // The server relays "[name] text" within 48 bytes; it knows the name as sent.
    const std::size_t nameLength = std::min(seat.Name.size(), MaxClientName);
    if (EditChat(seat.Chat, key.sym, key.unicode, ChatTextLimit(nameLength)) == ChatOutcome::Send)
      send = std::move(seat.Chat.Text);
    if (!seat.Chat.Open) {
      seat.Chat.Text.clear();
      SDL_EnableUNICODE(0);
    }
  } else {
    for (int i = 0; i < client.SeatCount && s < 0; ++i)
      if (client.Seats[i].Bindings.Keys.Keys[ActionChat] == key.sym) s = i;
    if (s >= 0) {
      client.Seats[s].Chat.Open = true;
      // Held keys are let go: the player stands while typing and after.
      client.Seats[s].Held.Keys = KeyState{};
      SDL_EnableUNICODE(1);
    } else {
      handled = false;
    }
  }
  SDL_mutexV(client.KeyMutex);
  if (!send.empty()) client.Seats[s].Link.SendChat(send);
  return handled;
}

// The Esc question, when the settings ask for it; true when the key was its
// own. Enter on the open question sets `leave`.
bool HandleLeaveKey(ClientState& client, const SDL_keysym& key, bool& leave) {
  if (!client.Preferences.AskBeforeLeaving || !client.KeyMutex) return false;
  // Esc bound to a game action stays that action.
  for (int s = 0; s < client.SeatCount; ++s)
    for (SDLKey bound : client.Seats[s].Bindings.Keys.Keys)
      if (bound == SDLK_ESCAPE) return false;
  SDL_mutexP(client.KeyMutex);
  bool handled = true;
  if (TypingSeat(client) >= 0) {
    handled = false;  // the chat line has Esc of its own
  } else {
    switch (AnswerLeaveKey(client.LeaveAsked, key.sym)) {
      case LeaveAnswer::Ask:
        client.LeaveAsked = true;
        // Every seat stands while asked.
        for (int s = 0; s < client.SeatCount; ++s) client.Seats[s].Held = SeatHeld{};
        break;
      case LeaveAnswer::Stay: client.LeaveAsked = false; break;
      case LeaveAnswer::Leave: leave = true; break;
      case LeaveAnswer::Pending: handled = client.LeaveAsked; break;
    }
  }
  SDL_mutexV(client.KeyMutex);
  return handled;
}

// The key-state update: a key or pad event to the held state of the seat
// it belongs to, under KeyMutex for every event.
void ApplyToSeats(ClientState& client, const SDL_Event& event) {
  SeatBindings bindings[MaxSeats];
  for (int s = 0; s < client.SeatCount; ++s) bindings[s] = client.Seats[s].Bindings;
  const int s = SeatOfEvent(bindings, client.SeatCount, event);
  SDL_mutexP(client.KeyMutex);
  if (s >= 0) ApplySeatEvent(client.Seats[s].Held, bindings[s], event, client.Preferences.Pad);
  SDL_mutexV(client.KeyMutex);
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
      if (bool leave = false; HandleLeaveKey(client, event.key.keysym, leave)) {
        if (leave) return false;
        break;
      }
      if (HandleChatKey(client, event.key.keysym)) break;
      ApplyToSeats(client, event);
      break;
    case SDL_KEYUP:
    case SDL_JOYAXISMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: ApplyToSeats(client, event); break;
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
