/*
 * Turns the settings file's key names and pad numbers into one binding per seat, then uses those
 * bindings to route each key or pad event to its seat, to pick the seat a bomb key takes out, and
 * to place name tags over this computer's figures. KeyOf gives the walking, bomb and chat keys and
 * the show key one index range, 0 through ActionShow, so each loop here visits every key of a
 * seat. BindSeats must run first; the other functions read the seats it returns.
 */
#include "client/seats.h"

#include <algorithm>

namespace bg {

namespace {

// The settings file's word for an action.
const char* ActionName(int action) {
  return action == ActionShow ? KeyShow : KeySettings[action].Key;
}

SDLKey& KeyOf(SeatBindings& seat, int action) {
  return action == ActionShow ? seat.Show : seat.Keys.Keys[action];
}
SDLKey KeyOf(const SeatBindings& seat, int action) {
  return action == ActionShow ? seat.Show : seat.Keys.Keys[action];
}

// The seat and action already holding key among seats[0..count) and, in
// seat `count`, its actions before `before`.
bool Taken(const std::vector<SeatBindings>& seats, int count, const SeatBindings& own, int before,
           SDLKey key) {
  // An unbound key never conflicts, so several actions may all be unbound.
  if (key == SDLK_UNKNOWN) return false;
  // Earlier seats are searched first, then this seat's own earlier actions, so a duplicate is
  // reported at its second holder and never at its first.
  if (FindKeyOwner(seats.data(), count, key).Seat >= 0) return true;
  for (int a = 0; a < before; ++a)
    if (KeyOf(own, a) == key) return true;
  return false;
}

std::string SeatName(int seat) { return "[seat" + std::to_string(seat + 1) + "] "; }

}  // namespace

SeatBindings DefaultSeatBindings(int seat) {
  SeatBindings b;
  for (int a = 0; a <= ActionShow; ++a)
    KeyOf(b, a) = seat >= 0 && seat < DefaultKeySetCount ? DefaultKeySets[seat][a] : SDLK_UNKNOWN;
  return b;
}

std::vector<SeatBindings> BindSeats(const std::vector<SeatRequest>& requests, int padCount,
                                    std::vector<std::string>& problems) {
  std::vector<SeatBindings> seats;
  // Requests past MaxSeats are dropped without a problem line.
  const int count = std::min(static_cast<int>(requests.size()), MaxSeats);
  for (int s = 0; s < count; ++s) {
    const SeatRequest& r = requests[s];
    const SeatBindings defaults = DefaultSeatBindings(s);
    SeatBindings b = defaults;
    std::string problem;
    // The loop stops at the first name that is no key, so each seat gets at most one problem line.
    for (int a = 0; a <= ActionShow && problem.empty(); ++a) {
      const std::string& name = a == ActionShow ? r.Show : r.Keys[a];
      if (name.empty()) continue;
      const SDLKey key = KeyFromName(name);
      if (key == SDLK_UNKNOWN) problem = "key \"" + name + "\" for " + ActionName(a) + " is no key";
      else KeyOf(b, a) = key;
    }
    // Conflicts are checked only after every name is resolved, against this seat's final keys.
    for (int a = 0; a <= ActionShow && problem.empty(); ++a)
      if (Taken(seats, s, b, a, KeyOf(b, a)))
        problem = std::string("key \"") + SDL_GetKeyName(KeyOf(b, a)) + "\" for " + ActionName(a) +
                  " is taken";
    if (!problem.empty()) {
      problems.push_back(SeatName(s) + problem + "; this seat takes its default keys");
      b = defaults;
      // The defaults are checked again, because an earlier seat may have bound one of them by
      // name; if seat 0 took seat 1's default up key, seat 1 falls back with up unbound.
      for (int a = 0; a <= ActionShow; ++a)
        if (Taken(seats, s, b, a, KeyOf(b, a))) KeyOf(b, a) = SDLK_UNKNOWN;
    }
    b.Pad = r.Pad;
    if (b.Pad != NoPad) {
      bool claimed = false;
      // Only earlier seats are compared, so the first seat to name a pad keeps it.
      for (const SeatBindings& other : seats) claimed |= other.Pad == b.Pad;
      if (b.Pad < 0 || b.Pad >= padCount || claimed) {
        problems.push_back(SeatName(s) + "pad " + std::to_string(b.Pad) +
                           (claimed ? " belongs to another seat" : " is not there") +
                           "; this seat has no pad");
        b.Pad = NoPad;
      }
    }
    seats.push_back(b);
  }
  return seats;
}

KeyOwner FindKeyOwner(const SeatBindings* seats, int count, SDLKey key) {
  if (key == SDLK_UNKNOWN) return {};
  for (int s = 0; s < count; ++s)
    for (int a = 0; a <= ActionShow; ++a)
      if (KeyOf(seats[s], a) == key) return {s, a};
  return {};
}

int SeatLeavingOnKey(const SeatBindings* seats, int count, SDLKey key) {
  // With a single seat, no bomb key picks out a seat; the caller gets -1.
  if (count < 2) return -1;
  const KeyOwner owner = FindKeyOwner(seats, count, key);
  return owner.Action == ActionBomb ? owner.Seat : -1;
}

int SeatOfEvent(const SeatBindings* seats, int count, const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: return FindKeyOwner(seats, count, event.key.keysym.sym).Seat;
    case SDL_JOYAXISMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      // Every pad event names its pad in the same place.
      for (int s = 0; s < count; ++s)
        if (seats[s].Pad != NoPad && seats[s].Pad == event.jaxis.which) return s;
      return -1;
    default: return -1;
  }
}

void ApplySeatEvent(SeatHeld& held, const SeatBindings& seat, const SDL_Event& event,
                    const PadSettings& pad) {
  if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
    // The show key is handled here and never reaches ApplyKeyEvent; an unbound Show never matches,
    // even for an unknown key.
    if (event.key.keysym.sym != SDLK_UNKNOWN && event.key.keysym.sym == seat.Show)
      held.Show = event.type == SDL_KEYDOWN;
    else ApplyKeyEvent(held.Keys, event.type, event.key.keysym.sym, seat.Keys);
    return;
  }
  // A copy, so the shared settings keep their own Index while this seat's pad number is used.
  PadSettings own = pad;
  own.Index = seat.Pad;
  ApplyPadEvent(held.Pad, event, own);
}

bool NameTagsDue(Uint32 now, Uint32 matchStart, bool matchStarted, bool showHeld) {
  // Unsigned subtraction survives a clock wrap: matchStart 0xFFFFFFF0 and now 5 give 21, still
  // under NameTagMs.
  return showHeld || (matchStarted && now - matchStart < NameTagMs);
}

std::vector<NameTag> PlaceNameTags(const PlayerView views[SlotCount], const std::uint8_t* slots,
                                   const std::string* names, int count,
                                   int (*textWidth)(const char*)) {
  // Figures are 18 pixels wide; a tag stands just above the figure's head,
  // but never over the status bar, and never off the frame's sides.
  constexpr int FigureWidth = 18, FrameWidth = 240;
  std::vector<NameTag> tags;
  for (int i = 0; i < count; ++i) {
    if (slots[i] >= SlotCount || names[i].empty()) continue;
    const PlayerView& v = views[slots[i]];
    // A row of 255 or more is a figure that is not drawn, so it gets no tag.
    if (v.DrawRow >= 255) continue;
    NameTag tag;
    tag.Text = names[i];
    const int width = textWidth(tag.Text.c_str());
    // A figure at X 100 with a 30-pixel name gives 100 + 9 - 15 = 94, clamped to 0..210; a name
    // wider than the frame starts at 0.
    tag.X = std::clamp(v.X + FigureWidth / 2 - width / 2, 0, std::max(0, FrameWidth - width));
    tag.Y = std::max(BarHeight, v.DrawRow - NameTagHeight - 1);
    tags.push_back(tag);
  }
  return tags;
}

}  // namespace bg
