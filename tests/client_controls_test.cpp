// The client's own controls as functions over events: key bindings from
// names, gamepad events to held state, the chat line's editing and limits,
// and what an unusable settings file comes to.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/chat.h"
#include "client/input.h"
#include "client/preferences.h"
#include "protocol/protocol.h"
#include "tests/support/sdl_events.h"

using namespace bg;
using namespace bg::testing;

namespace {

// Keys are compared by SDL's own name, so a failing expectation prints readable names such as
// "right ctrl" instead of bare numbers.
std::string KeyName(SDLKey key) { return SDL_GetKeyName(key); }

// KeyFromName takes names spelt the way SDL_GetKeyName gives them; an empty name, an unknown one
// and SDL's own "unknown key" all come back as SDLK_UNKNOWN, so none of them can be bound.
TEST(KeyBindings, NamesAsSdlGivesThemAndOneLinePerUnusableName) {
  EXPECT_EQ(KeyFromName("right ctrl"), SDLK_RCTRL);
  EXPECT_EQ(KeyFromName("t"), SDLK_t);
  EXPECT_EQ(KeyFromName("space"), SDLK_SPACE);
  EXPECT_EQ(KeyFromName("no such key"), SDLK_UNKNOWN);
  EXPECT_EQ(KeyFromName(""), SDLK_UNKNOWN);
  EXPECT_EQ(KeyFromName("unknown key"), SDLK_UNKNOWN);

  struct Case {
    const char* What;
    std::vector<std::string> Names;  // up, down, left, right, bomb, chat
    std::vector<SDLKey> Keys;
    // The number of lines BindKeys must add. In the last case that is 3: the escape sequence, the
    // megabyte of 'x' and the two-byte "é", one line each, while the three empty names add none.
    std::size_t Problems;
  } cases[] = {
      // clang-format off
      {"none given: today's keys", {"", "", "", "", "", ""},
       {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RCTRL, SDLK_t}, 0},
      {"all rebound", {"w", "s", "a", "d", "space", "return"},
       {SDLK_w, SDLK_s, SDLK_a, SDLK_d, SDLK_SPACE, SDLK_RETURN}, 0},
      {"a name that is no key keeps the default", {"w", "", "", "", "spacebar", ""},
       {SDLK_w, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RCTRL, SDLK_t}, 1},
      {"a key bound twice: the later action keeps its default", {"w", "", "", "", "w", ""},
       {SDLK_w, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RCTRL, SDLK_t}, 1},
      {"chat on an arrow", {"", "", "", "", "", "up"},
       {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RCTRL, SDLK_t}, 1},
      {"escape sequences and a megabyte from the file", {"\x1b]0;owned\x07", std::string(1 << 20, 'x'), "", "", "\xc3\xa9", ""},
       {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RCTRL, SDLK_t}, 3},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::string> problems;
    // BindKeys reads ActionCount names through the pointer, so every Names vector holds exactly
    // six entries. The problems vector starts empty for each case, so its size counts only this
    // call's lines.
    const KeyBindings b = BindKeys(c.Names.data(), problems);
    for (int a = 0; a < ActionCount; ++a)
      EXPECT_EQ(KeyName(b.Keys[a]), KeyName(c.Keys[a])) << "action " << a;
    EXPECT_EQ(problems.size(), c.Problems);
    // Every line echoes text taken from outside, so each must stay under 120 bytes. It must also
    // carry no byte below 0x20 and no DEL; bytes from 0x80 up are still allowed.
    for (const std::string& p : problems) {
      // Shown as outside text is on a terminal: short, with no control byte.
      EXPECT_LT(p.size(), 120u) << p.substr(0, 120);
      for (unsigned char ch : p) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << int(ch);
    }
  }
}

// A KeyBindings built by default holds the default keys; rebinding up and bomb must take the arrow
// and right ctrl out of play, not add w and space beside them.
TEST(KeyBindings, BoundKeysWalkAndBombTheDefaultsNoLonger) {
  KeyBindings b;
  b.Keys[ActionUp] = SDLK_w;
  b.Keys[ActionBomb] = SDLK_SPACE;
  KeyState keys;
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_UP, b);
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_RCTRL, b);
  // The old defaults for up and bomb are held down here, yet the result is CmdIdle.
  EXPECT_EQ(ChooseCommand(keys), CmdIdle);
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_w, b);
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_SPACE, b);
  EXPECT_EQ(ChooseCommand(keys), CmdUp | BombBit);
  ApplyKeyEvent(keys, SDL_KEYUP, SDLK_w, b);
  // Releasing w stops the walk, but the bomb key is still held, so BombBit stays set.
  EXPECT_EQ(ChooseCommand(keys), CmdIdle | BombBit);
}

TEST(Gamepad, HatStickAndButtonsToCommands) {
  PadSettings settings;  // pad 0, buttons 0..3, dead zone 8000
  // Index 1 is chosen so the case with pad 0's hat checks that events from any other pad are
  // ignored.
  settings.Index = 1;
  struct Case {
    const char* What;
    std::vector<SDL_Event> Events;
    // Either one direction or CmdIdle, OR'ed with BombBit while any bomb button or key is held.
    std::uint8_t Command;
  } cases[] = {
      {"nothing", {}, CmdIdle},
      {"hat up", {Hat(1, SDL_HAT_UP)}, CmdUp},
      {"hat right-down: down comes first", {Hat(1, SDL_HAT_RIGHTDOWN)}, CmdDown},
      {"hat back to centre", {Hat(1, SDL_HAT_LEFT), Hat(1, SDL_HAT_CENTERED)}, CmdIdle},
      {"another pad's hat", {Hat(0, SDL_HAT_UP)}, CmdIdle},
      {"stick inside the dead zone", {Axis(1, 0, 8000), Axis(1, 1, -8000)}, CmdIdle},
      {"stick left past it", {Axis(1, 0, -8001)}, CmdLeft},
      {"stick down", {Axis(1, 1, 32767)}, CmdDown},
      {"stick back", {Axis(1, 1, 32767), Axis(1, 1, 100)}, CmdIdle},
      {"other axes do not walk", {Axis(1, 2, 32767), Axis(1, 3, -32768)}, CmdIdle},
      {"a bomb button", {Button(1, 2, true)}, CmdIdle | BombBit},
      {"a button that is not a bomb button", {Button(1, 7, true)}, CmdIdle},
      {"two held, one let go",
       {Button(1, 0, true), Button(1, 3, true), Button(1, 0, false)},
       CmdIdle | BombBit},
      {"both let go", {Button(1, 0, true), Button(1, 0, false)}, CmdIdle},
      {"walk and bomb", {Hat(1, SDL_HAT_LEFT), Button(1, 1, true)}, CmdLeft | BombBit},
  };
  // Each case starts from a fresh GamepadState, so nothing held in one case carries into the next;
  // within a case, later hat and axis events replace earlier ones.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GamepadState pad;
    for (const SDL_Event& e : c.Events) ApplyPadEvent(pad, e, settings);
    // An empty KeyState leaves the pad alone to decide. The dead-zone cases show that ±8000 still
    // stands while -8001 walks, so the limit itself counts as inside.
    EXPECT_EQ(ChooseCommand(KeyState{}, pad), c.Command);
    // With the chat line open the player stands, whatever is held.
    EXPECT_EQ(ChooseCommand(KeyState{.Up = true, .Bomb = true}, pad, true), CmdIdle);
  }
  // Keyboard and pad together: the keyboard's up beats the pad's left.
  GamepadState pad;
  ApplyPadEvent(pad, Hat(1, SDL_HAT_LEFT), settings);
  EXPECT_EQ(ChooseCommand(KeyState{.Up = true}, pad), CmdUp);
}

TEST(Chat, TextLimitKeepsTheRelayedLineWithin48Bytes) {
  for (std::size_t name = 0; name <= 9; ++name) {
    // The limit is 41 - name. For a name of 8 bytes that gives 33, and 3 + 1 + 8 + 2 + 33 + 1 = 48
    // = MaxDatagram.
    const std::size_t limit = ChatTextLimit(name);
    EXPECT_EQ(limit, 41 - name);
    // 8, 5, n, '[', name, ']', ' ', text, RecEnd
    EXPECT_EQ(3 + 1 + name + 2 + limit + 1, MaxDatagram) << name;
  }
  // At 41 the limit reaches 0. Longer names such as 200 must also give 0 rather than wrap around,
  // since size_t cannot go below zero.
  EXPECT_EQ(ChatTextLimit(41), 0u);
  EXPECT_EQ(ChatTextLimit(200), 0u);
}

TEST(Chat, EditingTable) {
  // Unicode decides which character is typed, and Sym picks out special keys such as Return,
  // keypad Enter and Escape; "H!" comes from Unicode even though the syms are h and 1.
  struct Key {
    SDLKey Sym;
    Uint16 Unicode;
  };
  struct Case {
    const char* What;
    std::vector<Key> Keys;
    // The most characters the text may hold. Characters past it are dropped, yet the outcome stays
    // Typed.
    std::size_t Limit;
    std::string Text;
    bool Open;
    // The outcome of the last key only; the earlier keys are each expected to return Typed.
    ChatOutcome Last;
  } cases[] = {
      {"typing", {{SDLK_h, 'h'}, {SDLK_i, 'i'}}, 10, "hi", true, ChatOutcome::Typed},
      {"capitals and signs as typed",
       {{SDLK_h, 'H'}, {SDLK_1, '!'}},
       10,
       "H!",
       true,
       ChatOutcome::Typed},
      {"backspace",
       {{SDLK_a, 'a'}, {SDLK_b, 'b'}, {SDLK_BACKSPACE, 8}},
       10,
       "a",
       true,
       ChatOutcome::Typed},
      {"backspace on nothing", {{SDLK_BACKSPACE, 8}}, 10, "", true, ChatOutcome::Typed},
      {"the limit",
       {{SDLK_a, 'a'}, {SDLK_b, 'b'}, {SDLK_c, 'c'}},
       2,
       "ab",
       true,
       ChatOutcome::Typed},
      {"no room at all", {{SDLK_a, 'a'}}, 0, "", true, ChatOutcome::Typed},
      {"keys without a character",
       {{SDLK_UP, 0}, {SDLK_RCTRL, 0}, {SDLK_F1, 0}},
       10,
       "",
       true,
       ChatOutcome::Typed},
      {"outside the font",
       {{SDLK_a, 0xE9}, {SDLK_TAB, '\t'}, {SDLK_DELETE, 127}},
       10,
       "",
       true,
       ChatOutcome::Typed},
      {"enter sends",
       {{SDLK_o, 'o'}, {SDLK_k, 'k'}, {SDLK_RETURN, '\r'}},
       10,
       "ok",
       false,
       ChatOutcome::Send},
      {"keypad enter sends",
       {{SDLK_o, 'o'}, {SDLK_KP_ENTER, '\r'}},
       10,
       "o",
       false,
       ChatOutcome::Send},
      {"enter on nothing closes", {{SDLK_RETURN, '\r'}}, 10, "", false, ChatOutcome::Cancel},
      {"escape cancels", {{SDLK_o, 'o'}, {SDLK_ESCAPE, 27}}, 10, "", false, ChatOutcome::Cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Every case begins with the line open and empty, as after the chat key.
    ChatLine line{true, ""};
    ChatOutcome last = ChatOutcome::Typed;
    for (const Key& k : c.Keys) last = EditChat(line, k.Sym, k.Unicode, c.Limit);
    // After Send the text is still in the line for the caller ("ok"), whereas Escape empties it,
    // and Enter on an empty line cancels instead of sending.
    EXPECT_EQ(line.Text, c.Text);
    EXPECT_EQ(line.Open, c.Open);
    EXPECT_EQ(last, c.Last);
  }
}

// Each test works in its own directory under BG_TEST_TMP, named after the test, so no test sees
// another's settings file.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(BG_TEST_TMP) /
           ("controls." +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clearing first removes anything left behind by an earlier run that ended before TearDown.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  ClientPreferences Read(const std::string& text, std::vector<std::string>& problems) {
    const std::string path = (dir_ / "blastgrid.conf").string();
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the file before LoadPreferences opens it.
    std::ofstream(path) << text;
    return LoadPreferences(path, problems);
  }
  std::filesystem::path dir_;
};

// The pad, its bomb buttons and its dead zone when the file names none.
void ExpectDefaultPad(const PadSettings& pad) {
  EXPECT_EQ(pad.Index, 0);
  EXPECT_EQ(pad.BombButtons, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(pad.DeadZone, 8000);
}

TEST_F(SettingsFile, NoFileMeansEverythingAsWithout) {
  std::vector<std::string> problems;
  const ClientPreferences p = LoadPreferences((dir_ / "missing.conf").string(), problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_FALSE(p.Fullscreen);
  EXPECT_FALSE(p.Messages);
  // PadIndexGiven separates "no index in the file" from an index of 0 written out.
  EXPECT_FALSE(p.PadIndexGiven);
  EXPECT_EQ(p.Keys.Keys[ActionBomb], SDLK_RCTRL);
  ExpectDefaultPad(p.Pad);
}

TEST_F(SettingsFile, GoodValuesAreTaken) {
  std::vector<std::string> problems;
  const ClientPreferences p = Read(
      "[client]\nfullscreen=true\nmessages=true\n[keys]\nbomb=space\nchat=return\n"
      "[gamepad]\nindex=2\nbomb=5;6\ndead_zone=100\n",
      problems);
  // The streamed problems.front() is evaluated only when the expectation fails, so it never runs
  // on an empty vector.
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_TRUE(p.Fullscreen);
  EXPECT_TRUE(p.Messages);
  EXPECT_EQ(p.Keys.Keys[ActionBomb], SDLK_SPACE);
  EXPECT_EQ(p.Keys.Keys[ActionChat], SDLK_RETURN);
  EXPECT_TRUE(p.PadIndexGiven);
  EXPECT_EQ(p.Pad.Index, 2);
  EXPECT_EQ(p.Pad.BombButtons, (std::vector<int>{5, 6}));
  EXPECT_EQ(p.Pad.DeadZone, 100);
}

// Six bad values: fullscreen=maybe, up=upwards, bomb=up (a key still held by up's default),
// index=-3, the 300 in the bomb list and dead_zone=40000.
TEST_F(SettingsFile, WrongValuesGiveOneLineEachAndTheDefaults) {
  std::vector<std::string> problems;
  const ClientPreferences p = Read(
      "[client]\nfullscreen=maybe\nmessages=true\n[keys]\nup=upwards\nbomb=up\n"
      "[gamepad]\nindex=-3\nbomb=1;300\ndead_zone=40000\n",
      problems);
  ASSERT_EQ(problems.size(), 6u);
  // Each line must name its setting or its bad value, so a player can find it in the file.
  for (const char* word : {"fullscreen", "upwards", "bomb", "-3", "300", "40000"}) {
    bool named = false;
    for (const std::string& line : problems) named |= line.find(word) != std::string::npos;
    EXPECT_TRUE(named) << "no line names " << word;
  }
  EXPECT_FALSE(p.Fullscreen);
  // A bad value costs only its own setting: messages=true is still taken.
  EXPECT_TRUE(p.Messages);
  EXPECT_EQ(p.Keys.Keys[ActionUp], SDLK_UP);
  EXPECT_EQ(p.Keys.Keys[ActionBomb], SDLK_RCTRL);
  // The whole bomb list falls back to 0..3, even though its 1 was a usable value.
  ExpectDefaultPad(p.Pad);
}

// A section header with no closing bracket gives a single line naming the file, and nothing after
// it is taken, not even fullscreen=true.
TEST_F(SettingsFile, ADamagedFileIsOneLineAndAllDefaults) {
  std::vector<std::string> problems;
  const ClientPreferences p = Read("[client\nfullscreen=true\n", problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("blastgrid.conf"), std::string::npos);
  EXPECT_FALSE(p.Fullscreen);
}

}  // namespace
