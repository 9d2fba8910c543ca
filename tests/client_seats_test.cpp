// Players at one computer, as functions: key bindings per seat, key and pad
// events to the seat they belong to, pad claims, and the name tags.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/seats.h"
#include "tests/support/sdl_events.h"

using namespace bg;
using namespace bg::testing;

namespace {

// What the event loop does with an event: the owner's held state follows it.
int Apply(SeatHeld* held, const std::vector<SeatBindings>& seats, const SDL_Event& e) {
  // Finds the owning seat first, then updates only that seat's held state, using default pad
  // settings. held needs an entry for every seat. A negative result skips the update.
  const int s = SeatOfEvent(seats.data(), static_cast<int>(seats.size()), e);
  if (s >= 0) ApplySeatEvent(held[s], seats[s], e, PadSettings());
  return s;
}

// Seat s gets DefaultSeatBindings(s), so a vector index is the seat number that the functions
// under test return.
std::vector<SeatBindings> Defaults(int count) {
  std::vector<SeatBindings> seats;
  for (int s = 0; s < count; ++s) seats.push_back(DefaultSeatBindings(s));
  return seats;
}

// Gathers every bound action key and show key of all MaxSeats default sets and compares each pair.
// Any key shared between seats or within one seat fails.
TEST(Seats, DefaultSetsShareNoKey) {
  std::vector<SeatBindings> seats = Defaults(MaxSeats);
  std::vector<SDLKey> seen;
  for (const SeatBindings& b : seats) {
    for (SDLKey k : b.Keys.Keys)
      if (k != SDLK_UNKNOWN) seen.push_back(k);
    if (b.Show != SDLK_UNKNOWN) seen.push_back(b.Show);
  }
  EXPECT_EQ(seen.size(), 21u) << "three full sets of seven";
  for (std::size_t i = 0; i < seen.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(seen[i], seen[j]) << SDL_GetKeyName(seen[i]);
  EXPECT_EQ(seats[0].Keys.Keys[ActionBomb], KeyBindings{}.Keys[ActionBomb])
      << "the first seat plays as the one player does";
}

// Count is how many seats play. Keypad 0 belongs to the third seat, so with two seats it takes
// nobody out. With one seat, even that seat's own bomb key returns -1. Other keys, bound or not,
// return -1.
TEST(Seats, WhileAskedABombKeyTakesOnlyItsSeatOut) {
  const std::vector<SeatBindings> seats = Defaults(3);
  struct Case {
    int Count;
    SDLKey Key;
    int Seat;  // -1: no seat leaves
  };
  for (const Case& c :
       {Case{3, SDLK_LCTRL, 1}, Case{3, SDLK_KP0, 2}, Case{3, SDLK_RCTRL, 0}, Case{2, SDLK_KP0, -1},
        Case{3, SDLK_a, -1}, Case{3, SDLK_RETURN, -1}, Case{1, SDLK_RCTRL, -1}})
    EXPECT_EQ(SeatLeavingOnKey(seats.data(), c.Count, c.Key), c.Seat)
        << SDL_GetKeyName(c.Key) << " with " << c.Count << " seats";
}

// Only seat 1 claims a pad, pad 1, so the hat on pad 0 belongs to nobody. Seat 1's bomb is held by
// both its left ctrl key and pad button 2. Releasing the key keeps the bomb; releasing the button
// too drops it, leaving only left held from 'a'. Seat 0 pressed and released up, so it ends idle.
TEST(Seats, EventsGoToTheSeatWhoseKeyOrPadItIs) {
  std::vector<SeatBindings> seats = Defaults(3);
  seats[1].Pad = 1;
  SeatHeld held[3];  // pads: buttons 0..3 drop bombs
  struct Step {
    SDL_Event Event;
    int Seat;  // -1: nobody's
  } steps[] = {
      {Key(true, SDLK_UP), 0},    {Key(true, SDLK_a), 1},      {Key(true, SDLK_KP0), 2},
      {Key(true, SDLK_LCTRL), 1}, {Key(true, SDLK_SPACE), -1}, {Button(1, 2, true), 1},
      {Hat(0, SDL_HAT_DOWN), -1}, {Key(true, SDLK_LSHIFT), 1}, {Key(false, SDLK_UP), 0},
  };
  for (const Step& s : steps) EXPECT_EQ(Apply(held, seats, s.Event), s.Seat) << s.Event.type;
  EXPECT_EQ(ChooseCommand(held[0].Keys, held[0].Pad), CmdIdle);
  EXPECT_EQ(ChooseCommand(held[1].Keys, held[1].Pad), CmdLeft | BombBit);
  EXPECT_EQ(ChooseCommand(held[2].Keys, held[2].Pad), CmdIdle | BombBit);
  EXPECT_TRUE(held[1].Show);
  EXPECT_FALSE(held[0].Show);
  Apply(held, seats, Key(false, SDLK_LCTRL));
  EXPECT_EQ(ChooseCommand(held[1].Keys, held[1].Pad), CmdLeft | BombBit) << "the pad's button";
  Apply(held, seats, Button(1, 2, false));
  EXPECT_EQ(ChooseCommand(held[1].Keys, held[1].Pad), CmdLeft);
}

// Any problem in a seat's request gives one line and the whole default set for that seat, pad
// included. A key the first seat already holds counts as a problem for the second. With two pads,
// pad 1 exists and pad 2 does not. Pad 0, claimed by both seats, stays with the first.
TEST(Seats, BadBindingsGiveOneLineAndTheSeatsDefaultSet) {
  struct Case {
    const char* What;
    std::vector<SeatRequest> Requests;
    int Pads;
    std::size_t Problems;
    SDLKey SecondUp;  // the second seat's up key
    int SecondPad;
  } cases[] = {
      {"nothing named", {{}, {}}, 0, 0, SDLK_w, NoPad},
      {"own keys", {{}, {{"i", "k", "j", "l", "right alt", "u"}, "o"}}, 0, 0, SDLK_i, NoPad},
      {"a key of the first seat", {{}, {{"up"}, ""}}, 0, 1, SDLK_w, NoPad},
      {"a key twice in one seat", {{}, {{"i", "i"}, ""}}, 0, 1, SDLK_w, NoPad},
      {"no such key", {{}, {{"", "", "", "", "bomb!"}, ""}}, 0, 1, SDLK_w, NoPad},
      {"a pad that is there", {{}, {{}, "", 1}}, 2, 0, SDLK_w, 1},
      {"a pad that is not there", {{}, {{}, "", 2}}, 2, 1, SDLK_w, NoPad},
      {"a pad claimed first by another", {{{}, "", 0}, {{}, "", 0}}, 2, 1, SDLK_w, NoPad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::string> problems;
    const std::vector<SeatBindings> seats = BindSeats(c.Requests, c.Pads, problems);
    ASSERT_EQ(seats.size(), 2u);
    EXPECT_EQ(problems.size(), c.Problems);
    // rfind at position 0 is a prefix test: each line must begin with the seat's tag.
    for (const std::string& p : problems) EXPECT_EQ(p.rfind("[seat2] ", 0), 0u) << p;
    EXPECT_EQ(seats[1].Keys.Keys[ActionUp], c.SecondUp);
    EXPECT_EQ(seats[1].Pad, c.SecondPad);
    EXPECT_EQ(seats[0].Keys.Keys[ActionUp], SDLK_UP);
  }
  // A first seat that takes the second's default keys leaves those unbound.
  std::vector<std::string> problems;
  std::vector<SeatRequest> requests(2);
  requests[0].Keys[ActionUp] = "w";
  const std::vector<SeatBindings> seats = BindSeats(requests, 0, problems);
  EXPECT_EQ(seats[0].Keys.Keys[ActionUp], SDLK_w);
  EXPECT_EQ(seats[1].Keys.Keys[ActionUp], SDLK_UNKNOWN);
  EXPECT_EQ(seats[1].Keys.Keys[ActionDown], SDLK_s);
  EXPECT_EQ(FindKeyOwner(seats.data(), 2, SDLK_w).Seat, 0);
}

// Width measure of eight pixels per character for PlaceNameTags, so tag positions can be worked by
// hand: "Ann" is 24 wide.
int EightPerLetter(const char* text) { return 8 * static_cast<int>(std::string(text).size()); }

// With 1000 as the second argument, tags are due at 1000 and 2999 but not at 3000. Holding a show
// key makes them due at any time.
TEST(NameTags, OverVisibleFiguresWhenDueAndInsideTheFrame) {
  EXPECT_TRUE(NameTagsDue(1000, 1000, true, false));
  EXPECT_TRUE(NameTagsDue(2999, 1000, true, false));
  EXPECT_FALSE(NameTagsDue(3000, 1000, true, false));
  EXPECT_FALSE(NameTagsDue(1000, 1000, false, false)) << "no match seen yet";
  EXPECT_TRUE(NameTagsDue(9000, 1000, true, true)) << "while a show key is held";

  // Views are set only for slots 0, 2 and 3. Slot 4 keeps its default view, which counts as
  // hidden, so three tags come back.
  PlayerView views[SlotCount];
  views[0] = {100, 120, 0};
  views[2] = {0, 24, 0};
  views[3] = {230, 60, 0};  // slot 4 stays hidden
  const std::uint8_t slots[] = {0, 2, 3, 4};
  const std::string names[] = {"Ann", "Bo", "Cyrilla", "Dee"};
  const std::vector<NameTag> tags = PlaceNameTags(views, slots, names, 4, EightPerLetter);
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0].Text, "Ann");
  // A tag centres on x + 9 and sits 11 above the figure: "Ann" at (100, 120) gives 100 + 9 − 24 /
  // 2 = 97 and 109.
  EXPECT_EQ(tags[0].X, 100 + 9 - 12);
  EXPECT_EQ(tags[0].Y, 120 - 11);
  // "Bo" at (0, 24) gives x = 0 + 9 − 8 = 1, and its y comes out as BarHeight, not above it.
  EXPECT_EQ(tags[1].X, 1);
  EXPECT_EQ(tags[1].Y, BarHeight) << "not over the status bar";
  // "Cyrilla" is 56 wide. Centred at 230 + 9 it would end past 240, so it is shifted left to end
  // at the frame's edge.
  EXPECT_EQ(tags[2].X, 240 - 56) << "not off the right edge";
}

}  // namespace
