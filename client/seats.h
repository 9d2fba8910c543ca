// Players at one computer: each is a seat with keys (and perhaps a pad) of
// its own, playing through a link of its own. Which seat a key or pad event
// belongs to, what each seat holds, which pad each seat has, and the names
// shown over this computer's figures are functions here, so tests drive
// them with tables; the event loop and the threads are the shells.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/input.h"
#include "client/render.h"
#include "protocol/protocol.h"

namespace bg {

inline constexpr int MaxSeats = SlotCount;
inline constexpr int NoPad = -1;

// A seat's keys: the walking, bomb and chat keys, and the key that shows
// this computer's names while held (messages on only).
struct SeatBindings {
  KeyBindings Keys;
  SDLKey Show = SDLK_UNKNOWN;
  int Pad = NoPad;
};

// The keys a seat has when the settings file names none: its row of
// DefaultKeySets (input.h; the README shows the table). Seats 4 and 5 have no keys of their own:
// they play with pads or with keys from the settings file.
SeatBindings DefaultSeatBindings(int seat);

// What the settings file says of one seat: key names (empty: the default)
// and a pad (NoPad: none named).
struct SeatRequest {
  std::string Keys[ActionCount];
  std::string Show;
  int Pad = NoPad;
};

// Binds each seat's names. A name that is no key, or a key that another
// action of any seat already has, gives one line, and the seat falls back
// to its whole default set (its default keys that are taken stay unbound).
// A pad beyond padCount or claimed by an earlier seat gives one line and
// the seat has none: with several seats, only claimed pads play.
std::vector<SeatBindings> BindSeats(const std::vector<SeatRequest>& requests, int padCount,
                                    std::vector<std::string>& problems);

// What one seat holds right now.
struct SeatHeld {
  KeyState Keys;
  GamepadState Pad;
  bool Show = false;
};

// The seat that has key for action (ActionUp .. ActionChat, or ActionShow),
// or -1.
struct KeyOwner {
  int Seat = -1;
  int Action = -1;
};
KeyOwner FindKeyOwner(const SeatBindings* seats, int count, SDLKey key);

// With several seats, while "Leave the game?" is open, a seat's bomb key
// takes only that seat out: the seat, or -1 for a key that is no seat's bomb.
int SeatLeavingOnKey(const SeatBindings* seats, int count, SDLKey key);

// The seat whose key or pad an event is, or -1 when it is nobody's.
int SeatOfEvent(const SeatBindings* seats, int count, const SDL_Event& event);
// Applies a key or pad event of that seat to what it holds; pad gives the
// bomb buttons and the dead zone every pad shares.
void ApplySeatEvent(SeatHeld& held, const SeatBindings& seat, const SDL_Event& event,
                    const PadSettings& pad);

// Names over this computer's figures: for NameTagMs from the start of a
// match, and while any seat holds its show key.
inline constexpr Uint32 NameTagMs = 2000;
bool NameTagsDue(Uint32 now, Uint32 matchStart, bool matchStarted, bool showHeld);

// A tag (render.h) for each seat's visible figure, centred just over its
// head, kept inside the arena and the frame; textWidth gives a text's width
// in the font, and the seat named names[i] plays in slots[i].
std::vector<NameTag> PlaceNameTags(const PlayerView views[SlotCount], const std::uint8_t* slots,
                                   const std::string* names, int count,
                                   int (*textWidth)(const char*));

}  // namespace bg
