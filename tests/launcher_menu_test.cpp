// The launcher's menu core and command line, without a window.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

#include "launcher/command_line.h"
#include "launcher/menu.h"
#include "launcher/processes.h"
#include "launcher/replays.h"
#include "launcher/services.h"
#include "launcher/settings_file.h"
#include "protocol/text.h"
#include "protocol/udp.h"
#include "protocol/utf8.h"
#include "tests/support/scoped_env.h"

using namespace bg::launcher;

namespace {

// Builds an event carrying only the input kind; the zeroed fields hold the typed character and the
// pointer's position, which only Text and Click events use.
MenuEvent Key(Input input) { return {input, 0, 0, 0}; }

// Sends one Text event per byte, so a multi-byte character arrives as several events, and returns
// the action of the last byte; an empty string returns a default MenuAction.
MenuAction Type(MenuState& state, const std::string& text) {
  MenuAction last;
  for (char c : text) last = Step(state, {Input::Text, c, 0, 0});
  return last;
}

// Returns only the action of the final input, so the earlier steps matter here for the state they
// leave behind.
MenuAction Press(MenuState& state, std::initializer_list<Input> inputs) {
  MenuAction last;
  for (Input i : inputs) last = Step(state, Key(i));
  return last;
}

}  // namespace

// For each main-menu entry, moves down from row 0 and presses Enter, then checks that Escape lands
// back on the same row rather than on row 0.
TEST(LauncherMenu, EveryMainEntryOpensItsScreenAndEscapeComesBackToIt) {
  struct Case {
    int Downs;
    bg::launcher::Screen Screen;
  };
  // Downs is the entry's row on the main screen; Quit is the row after Settings, row 5, which the
  // click test also reaches.
  for (const Case& c : {Case{0, Screen::Network}, Case{1, Screen::Host}, Case{2, Screen::Join},
                        Case{3, Screen::Replays}, Case{4, Screen::Settings}}) {
    MenuState state;
    for (int i = 0; i < c.Downs; ++i) Step(state, Key(Input::Down));
    // Of these screens only Replays asks the launcher for work, since its list of recordings must
    // be read before it can be shown.
    EXPECT_EQ(Step(state, Key(Input::Enter)).Act,
              c.Screen == Screen::Replays ? Act::ListReplays : Act::None);
    EXPECT_EQ(state.Screen, c.Screen) << c.Downs;
    Step(state, Key(Input::Escape));
    EXPECT_EQ(state.Screen, Screen::Main);
    EXPECT_EQ(state.Row, c.Downs) << "back on the entry it came from";
  }
  MenuState state;
  // Up from row 0 wraps round to the last row, Quit, so Enter there ends the launcher.
  EXPECT_EQ(Press(state, {Input::Up, Input::Enter}).Act, Act::Quit) << "Up wraps to Quit";
  MenuState again;
  // Escape on the main screen quits as well, without moving to Quit first.
  EXPECT_EQ(Step(again, Key(Input::Escape)).Act, Act::Quit);
}

TEST(LauncherMenu, HostChoosesZeroToFourBotsAndRefusesABadPort) {
  // The Host screen opens on Start, row 3, under the internet row 0, the bots row 1 and the port
  // row 2, with Players in browsers as row 4 below it.
  MenuState state;
  Press(state, {Input::Down, Input::Enter});
  ASSERT_EQ(state.Screen, Screen::Host);
  Press(state, {Input::Up, Input::Up});  // the bots row
  // Bots start at 2, so four presses of Right would reach 6; the count stops at 4, and six presses
  // of Left stop at 0.
  Press(state, {Input::Right, Input::Right, Input::Right, Input::Right});
  EXPECT_EQ(state.Bots, 4);
  Press(state, {Input::Left, Input::Left, Input::Left, Input::Left, Input::Left, Input::Left});
  EXPECT_EQ(state.Bots, 0);
  Step(state, Key(Input::Right));

  Step(state, Key(Input::Down));  // the port row
  // Four Backspaces empty the default port text, 1033.
  for (int i = 0; i < 4; ++i) Step(state, Key(Input::Backspace));
  Type(state, "0");
  // A port of 0 is refused on Start: the action stays None and the message names the allowed
  // range.
  EXPECT_EQ(Press(state, {Input::Down, Input::Enter}).Act, Act::None);
  EXPECT_NE(state.Message.find("1 to 65535"), std::string::npos) << state.Message;
  Step(state, Key(Input::Backspace));
  // Typing is not filtered for digits; the field only stops at five characters, and the stray x
  // would be refused on Start like the 0 was.
  Type(state, "2000x");  // five characters at most
  EXPECT_EQ(state.PortText, "2000x");
  Step(state, Key(Input::Backspace));
  const MenuAction action = Press(state, {Input::Down, Input::Enter});
  // The fields are the act, the bot count, the port and the address, empty for a game hosted here;
  // a good Start also clears the earlier message.
  EXPECT_EQ(action, (MenuAction{Act::Host, 1, 2000, ""}));
  EXPECT_EQ(state.Message, "");
}

// "Open to the internet" sits above the other choices: off until the player
// turns it on; Start then asks for the router first, whose answer has a
// screen of its own with Play and Stop hosting (Esc stops too).
TEST(LauncherMenu, OpenToTheInternetIsAskedForAndItsAnswerShown) {
  MenuState state;
  Press(state, {Input::Down, Input::Enter});
  EXPECT_EQ(Rows(state)[0], "Open to the internet: off");
  // With defaults untouched, Enter on Start hosts at once with 2 bots on port 1033, and the
  // internet field stays false.
  EXPECT_EQ(Step(state, Key(Input::Enter)), (MenuAction{Act::Host, 2, 1033, "", false}));
  // Three Ups go from Start to row 0, where Enter turns the internet choice on.
  Press(state, {Input::Up, Input::Up, Input::Up, Input::Enter});
  EXPECT_TRUE(state.Internet);
  EXPECT_EQ(Rows(state)[0], "Open to the internet: on");
  // Left and Right toggle the choice rather than set a side: Left turns it off from on here, and
  // the Right below turns it back on.
  Press(state, {Input::Left});
  EXPECT_FALSE(state.Internet);
  Press(state, {Input::Right, Input::Down, Input::Down, Input::Down});
  // The sixth field carries the internet choice, so the launcher knows to ask the router before
  // playing.
  EXPECT_EQ(Step(state, Key(Input::Enter)), (MenuAction{Act::Host, 2, 1033, "", false, true}));

  // The notes shown after asking the router switch the menu to its own screen, whose two rows are
  // fixed whatever the notes say.
  ShowOpening(state, {"open to the internet: friends join 203.0.113.7:1033"});
  EXPECT_EQ(state.Screen, Screen::Internet);
  EXPECT_EQ(Rows(state), (std::vector<std::string>{"Play", "Stop hosting"}));
  EXPECT_EQ(Step(state, Key(Input::Enter)).Act, Act::Play);
  // Leaving goes back to Host and drops the notes, so a later opening never shows stale lines.
  LeaveOpening(state);
  EXPECT_EQ(state.Screen, Screen::Host);
  EXPECT_TRUE(state.Notes.empty());
  ShowOpening(state, {"not open to the internet"});
  // Escape and Stop hosting both give Unmap and return to Host, so the opening is never left
  // without undoing it.
  EXPECT_EQ(Press(state, {Input::Escape}).Act, Act::Unmap);
  EXPECT_EQ(state.Screen, Screen::Host);
  ShowOpening(state, {"not open to the internet"});
  EXPECT_EQ(Press(state, {Input::Down, Input::Enter}).Act, Act::Unmap);
  EXPECT_EQ(state.Screen, Screen::Host);
}

// "Players in browsers" sits under Start (Enter on Host a game still
// starts at once): off until turned on, sideways or with Enter; the game
// then carries it, beside the internet's choice.
TEST(LauncherWeb, PlayersInBrowsersIsAHostRowThatGoesWithTheGame) {
  struct Case {
    // Each key list starts with the Host screen on Start, row 3.
    std::vector<Input> Keys;  // from Start
    bool Web;
  };
  for (const Case& c :
       {Case{{Input::Down, Input::Enter}, true}, Case{{Input::Down, Input::Right}, true},
        Case{{Input::Down, Input::Left}, true},
        Case{{Input::Down, Input::Enter, Input::Enter}, false},
        Case{{Input::Down, Input::Down, Input::Up, Input::Enter}, true},
        Case{{Input::Up, Input::Up, Input::Up, Input::Up, Input::Left}, true}}) {
    MenuState state;
    Press(state, {Input::Down, Input::Enter});
    ASSERT_EQ(state.Screen, Screen::Host);
    EXPECT_EQ(Rows(state)[4], "Players in browsers: off");
    for (Input i : c.Keys)
      EXPECT_EQ(Step(state, Key(i)).Act, Act::None) << "the row only turns it on or off";
    EXPECT_EQ(state.Web, c.Web);
    EXPECT_EQ(Rows(state)[4], std::string("Players in browsers: ") + (c.Web ? "on" : "off"));
    // Putting Row on Start directly avoids depending on how far each case moved.
    state.Row = 3;  // Start
    EXPECT_EQ(Step(state, Key(Input::Enter)),
              (MenuAction{Act::Host, 2, 1033, "", false, false, c.Web}));
  }

  // What is shared is shown before the game, on one screen for both choices.
  struct Opening {
    bool Internet, Web;
    const char* Title;
  };
  // When both are chosen the title is the internet's; the browsers title shows only when the game
  // is shared with browsers alone.
  for (const Opening& o :
       {Opening{false, true, "Players in browsers"}, Opening{true, true, "Open to the internet"},
        Opening{true, false, "Open to the internet"}}) {
    MenuState state;
    Press(state, {Input::Down, Input::Enter});
    state.Internet = o.Internet;
    state.Web = o.Web;
    const MenuAction host = Step(state, Key(Input::Enter));
    EXPECT_EQ(host, (MenuAction{Act::Host, 2, 1033, "", false, o.Internet, o.Web}));
    // The notes given are the same in every case, so the title here comes from the choices the
    // game was hosted with, not from the notes.
    ShowOpening(state, WebNotes("192.168.1.20", {8033, "", ""}, true));
    EXPECT_STREQ(Title(state), o.Title);
    EXPECT_EQ(Rows(state), (std::vector<std::string>{"Play", "Stop hosting"}));
    EXPECT_EQ(Step(state, Key(Input::Enter)).Act, Act::Play);
    LeaveOpening(state);
    EXPECT_STREQ(Title(state), "Host a game");
  }
}

TEST(LauncherWeb, TheLinkToShareOrWhyThereIsNone) {
  using Lines = std::vector<std::string>;
  // A plan with no certificate and key gives a plain http link on the plan's port; with both set,
  // the link is https.
  EXPECT_EQ(WebNotes("192.168.1.20", {8033, "", ""}, true),
            (Lines{"browsers join at http://192.168.1.20:8033/"}));
  EXPECT_EQ(WebNotes("192.168.1.20", {8443, "/etc/c.pem", "/etc/k.pem"}, true),
            (Lines{"browsers join at https://192.168.1.20:8443/"}));
  // When the page is not built, the notes say the game is hosted without it rather than giving a
  // link that would not load.
  EXPECT_EQ(WebNotes("192.168.1.20", {8033, "", ""}, false),
            (Lines{"the page for browsers is not built: hosting without it"}));

  // The page counts as built once web/index.html is in the game's data.
  namespace fs = std::filesystem;
  const fs::path data = fs::path(BG_TEST_TMP) / "launcher-web-data";
  // Clearing first keeps a file left by an earlier run from making the page look built.
  fs::remove_all(data);
  fs::create_directories(data / "web");
  const Places places{"/g", data.string()};
  EXPECT_FALSE(WebPageBuilt(places));
  std::ofstream(data / "web" / "index.html") << "<!doctype html>\n";
  EXPECT_TRUE(WebPageBuilt(places));

  // Kept in [host] beside the internet's choice; off when not there. The
  // port and the files for HTTPS are set by hand in the file: a port out of
  // range, or a certificate without its key, falls back to plain HTTP on
  // the usual port.
  struct Case {
    const char* File;
    bool Web;
    WebPlan Bridge;
  };
  // Each case rewrites the settings file and checks the choice and the bridge plan read from it; a
  // missing web key reads as off, and 8033 is the port used when none is valid.
  for (const Case& c :
       {Case{"[host]\nbots=1\n", false, {8033, "", ""}},
        Case{"[host]\nweb=true\n", true, {8033, "", ""}},
        Case{"[host]\nweb=false\ninternet=true\n", false, {8033, "", ""}},
        Case{"[host]\nweb=true\nweb_port=8443\nweb_certificate=/h/c.pem\nweb_key=/h/k.pem\n",
             true,
             {8443, "/h/c.pem", "/h/k.pem"}},
        Case{"[host]\nweb_port=70000\nweb_certificate=/h/c.pem\n", false, {8033, "", ""}},
        Case{"[host]\nweb_port=eighty\n", false, {8033, "", ""}}}) {
    fs::create_directories(data / "blastgrid");
    // Opening without a mode truncates, so each case reads only its own text.
    std::ofstream(data / "blastgrid" / "blastgrid.conf") << c.File;
    Loaded loaded;
    {
      // The settings are looked for under XDG_CONFIG_HOME/blastgrid; the scoped variable is set
      // only for this block, so later tests see the environment as it was.
      const bg::testing::ScopedEnv config("XDG_CONFIG_HOME", data.string());
      LoadSettings(loaded, Places{}, false);
    }
    EXPECT_EQ(loaded.Web, c.Web) << c.File;
    EXPECT_EQ(loaded.WebBridge.Port, c.Bridge.Port) << c.File;
    EXPECT_EQ(loaded.WebBridge.Certificate, c.Bridge.Certificate) << c.File;
    EXPECT_EQ(loaded.WebBridge.Key, c.Bridge.Key) << c.File;
  }
  fs::remove_all(data);
}

TEST(LauncherMenu, JoinByAddressTakesAnAddressOrAHostNameAndAnOptionalPort) {
  struct Case {
    const char* Typed;
    MenuAction Expected;
    const char* Message;  // part of the line shown
  };
  // Each case types into Join by address and checks the action of Enter and part of the message
  // left.
  const Case cases[] = {
      // A good address or name is asked first (the launcher checks that it
      // answers).
      {"10.0.0.7", {Act::Check, 0, 1033, "10.0.0.7"}, "asking 10.0.0.7:1033"},
      {"192.168.1.20:2000", {Act::Check, 0, 2000, "192.168.1.20"}, "asking 192.168.1.20:2000"},
      {"myhost", {Act::Check, 0, 1033, "myhost"}, "asking myhost:1033"},
      {"game.example.org:2000",
       {Act::Check, 0, 2000, "game.example.org"},
       "asking game.example.org:2000"},
      {"my_host", {}, "neither a dotted address"},
      {"10.0.0", {}, "not a dotted address"},
      {"10.0.0.256", {}, "not a dotted address"},
      {"10.0.0.7:70000", {}, "1 to 65535"},
      {"10.0.0.7:0", {}, "1 to 65535"},
      {"10.0.0.7:", {}, "1 to 65535"},
  };
  for (const Case& c : cases) {
    MenuState state;
    // Two Downs from row 0 reach Join, the third entry.
    Press(state, {Input::Down, Input::Down, Input::Enter});
    Type(state, c.Typed);
    EXPECT_EQ(Step(state, Key(Input::Enter)), c.Expected) << c.Typed;
    EXPECT_NE(state.Message.find(c.Message), std::string::npos) << c.Typed << ": " << state.Message;
  }
}

TEST(LauncherMenu, SettingsEditAndAreSavedOnlyWhenChanged) {
  MenuState state;
  // The first theme is an empty entry; index 0 in Theme picks it.
  state.Prefs.Themes = {"", "frost"};
  Press(state, {Input::Down, Input::Down, Input::Down, Input::Down, Input::Enter});
  ASSERT_EQ(state.Screen, Screen::Settings);
  // Escape from Settings only asks for a save when a preference differs from the one on entering,
  // so an unchanged visit writes nothing.
  EXPECT_EQ(Step(state, Key(Input::Escape)).Act, Act::None) << "nothing changed, nothing written";

  Press(state, {Input::Enter});
  Type(state, "Rosalind Franklin");
  // The name keeps eight bytes: Rosalind is eight letters, and the space and surname are dropped.
  EXPECT_EQ(state.Prefs.Name, "Rosalind") << "names are cut to what the client sends";
  Press(state, {Input::Down, Input::Right});
  EXPECT_EQ(state.Prefs.Theme, 1);
  // From the last theme, Right wraps to index 0.
  Press(state, {Input::Right});
  EXPECT_EQ(state.Prefs.Theme, 0) << "themes go round";
  // Enter turns Sound off, Right turns Music on and Left turns Smoothing off, each one row further
  // down.
  Press(state, {Input::Down, Input::Enter, Input::Down, Input::Right, Input::Down, Input::Left});
  EXPECT_FALSE(state.Prefs.Sound);
  EXPECT_TRUE(state.Prefs.Music);
  EXPECT_FALSE(state.Prefs.Smoothing);
  Press(state, {Input::Down, Input::Enter, Input::Down, Input::Enter});
  EXPECT_TRUE(state.Prefs.Fullscreen);
  EXPECT_TRUE(state.Prefs.Messages);
  EXPECT_EQ(Step(state, Key(Input::Escape)).Act, Act::SavePreferences);
  EXPECT_EQ(state.Screen, Screen::Main);
}

TEST(LauncherMenu, PlayersAtThisComputerComeBeforeEveryGameOnceThereAreSeveral) {
  MenuState state;
  state.Prefs.Name = "Ann";
  // Seats from the second on get names P2 to P5, so the Players rows have a name to show once the
  // count grows.
  for (int s = 1; s < bg::SlotCount; ++s) state.Prefs.SeatNames[s] = "P" + std::to_string(s + 1);
  state.Prefs.SeatKeys[0] = "arrows / right ctrl";
  state.Prefs.SeatKeys[1] = "w s a d / left ctrl";
  // One player: hosting goes straight ahead, as it always has.
  Press(state, {Input::Down, Input::Enter});
  // With one seat, Start hosts straight away, skipping the Players screen.
  EXPECT_EQ(Step(state, Key(Input::Enter)).Act, Act::Host);
  Step(state, Key(Input::Escape));

  // Settings, "Players at this computer": two, then a name for the second.
  Press(state, {Input::Down, Input::Down, Input::Down, Input::Enter});
  ASSERT_EQ(state.Screen, Screen::Settings);
  // Players at this computer is the ninth row of Settings.
  for (int i = 0; i < 8; ++i) Step(state, Key(Input::Down));
  EXPECT_EQ(Rows(state)[state.Row], "Players at this computer: 1");
  Step(state, Key(Input::Enter));
  ASSERT_EQ(state.Screen, Screen::Players);
  EXPECT_STREQ(Title(state.Screen), "Players at this computer");
  // Five presses of Right from 1 would make 6; the count stops at SlotCount.
  Press(state, {Input::Right, Input::Right, Input::Right, Input::Right, Input::Right});
  EXPECT_EQ(state.Prefs.Seats, bg::SlotCount) << "five at most";
  Press(state, {Input::Left, Input::Left, Input::Left});
  // Each seat row joins its number, name and keys; the first seat shows the player's own name,
  // Ann.
  EXPECT_EQ(Rows(state), (std::vector<std::string>{"Players: < 2 >", "1 Ann: arrows / right ctrl",
                                                   "2 P2: w s a d / left ctrl", "Back"}));
  // Two Downs reach the second seat's row, where Backspace and typing edit that seat's name.
  Press(state, {Input::Down, Input::Down, Input::Backspace, Input::Backspace});
  Type(state, "Bo");
  EXPECT_EQ(state.Prefs.SeatNames[1], "Bo");
  Press(state, {Input::Enter, Input::Enter});
  EXPECT_EQ(state.Screen, Screen::Settings);
  EXPECT_EQ(Rows(state)[state.Row], "Players at this computer: 2");
  // The seat count and new name differ from before, so leaving Settings asks for a save.
  EXPECT_EQ(Step(state, Key(Input::Escape)).Act, Act::SavePreferences);

  // Now every game shows the seats first; a bomb key takes a seat, and
  // Start goes on with the game chosen.
  Press(state, {Input::Up, Input::Up, Input::Up, Input::Enter});
  EXPECT_EQ(Step(state, Key(Input::Enter)).Act, Act::None);
  ASSERT_EQ(state.Screen, Screen::Players);
  EXPECT_EQ(Rows(state).back(), "Start");
  // The fifth field is the seat index; a bomb key on seat index 2 raises the count to 3 and moves
  // the row to that seat's name.
  EXPECT_EQ(Step(state, {Input::Claim, 0, 0, 0, 2}).Act, Act::None);
  EXPECT_EQ(state.Prefs.Seats, 3);
  EXPECT_EQ(state.Row, 3) << "on the new seat's name";
  Press(state, {Input::Down});
  const MenuAction host = Step(state, Key(Input::Enter));
  EXPECT_EQ(host.Act, Act::Host);
  // Taking a seat here changes preferences, so the host action asks for them to be saved before
  // the game starts.
  EXPECT_TRUE(host.SaveFirst) << "the seat taken is remembered";
  EXPECT_EQ(state.Screen, Screen::Host);

  // Esc goes back without a game; a nameless seat holds the game up.
  Step(state, Key(Input::Enter));
  ASSERT_EQ(state.Screen, Screen::Players);
  Step(state, Key(Input::Escape));
  EXPECT_EQ(state.Screen, Screen::Host);
  // The Players screen opens again on Start; with the third seat's name cleared, Enter refuses and
  // moves the row to that seat.
  Step(state, Key(Input::Enter));
  state.Prefs.SeatNames[2].clear();
  EXPECT_EQ(Step(state, Key(Input::Enter)).Act, Act::None);
  EXPECT_EQ(state.Message, "every player needs a name");
  EXPECT_EQ(state.Row, 3);
  // Claims are for the Players screen only, and for real seats.
  Step(state, {Input::Claim, 0, 0, 0, 7});
  EXPECT_EQ(state.Prefs.Seats, 3);
}

TEST(LauncherMenu, NetworkListFollowsTheLanAndShowsHostileNamesSafely) {
  MenuState state;
  // Enter on row 0 opens the list of games found on the LAN.
  Step(state, Key(Input::Enter));
  EXPECT_EQ(Step(state, Key(Input::Enter)).Act, Act::None) << "an empty list joins nothing";
  // The second name holds a newline and an escape byte; the rows shown must hold neither.
  SetGames(state, {{"A", "10.0.0.1", 1033}, {"B\n\x1b[2J", "10.0.0.2", 2000}});
  Step(state, Key(Input::Down));
  EXPECT_EQ(Rows(state)[1].find('\n'), std::string::npos);
  EXPECT_EQ(Rows(state)[1].find('\x1b'), std::string::npos);
  // A game that comes before the chosen one keeps the choice on the same game.
  SetGames(state,
           {{"C", "10.0.0.3", 1033}, {"A", "10.0.0.1", 1033}, {"B\n\x1b[2J", "10.0.0.2", 2000}});
  EXPECT_EQ(Step(state, Key(Input::Enter)), (MenuAction{Act::Join, 0, 2000, "10.0.0.2"}));
  SetGames(state, {});
  // An empty list puts the choice back on row 0.
  EXPECT_EQ(state.Row, 0);
  // The five bytes are o, k, a DEL byte and a two-byte é; each of the last two shows as one
  // question mark, giving four marks within the limit of 4.
  EXPECT_EQ(bg::PrintableText(std::string("ok\x7f\xc3\xa9", 5), 4, bg::ShownOn::Font), "ok??");
}

TEST(LauncherMenu, AClickChoosesTheRowUnderThePointer) {
  MenuState state;
  // The y of row r runs from RowTop + r * RowHeight; this point is 2 pixels into row 4, so the
  // click opens Settings as Enter would there.
  EXPECT_EQ(Step(state, {Input::Click, 0, 100, RowTop + 4 * RowHeight + 2}).Act, Act::None);
  EXPECT_EQ(state.Screen, Screen::Settings);
  Step(state, Key(Input::Escape));
  // A point just above RowTop falls on the title and does nothing.
  EXPECT_EQ(Step(state, {Input::Click, 0, 100, RowTop - 1}).Act, Act::None);
  EXPECT_EQ(state.Screen, Screen::Main) << "the title is no row";
  // The first pixel of row 5 is the Quit row, so the click quits.
  EXPECT_EQ(Step(state, {Input::Click, 0, 100, RowTop + 5 * RowHeight}).Act, Act::Quit);
}

TEST(LauncherCommandLine, ActionsOptionsAndBadInput) {
  struct Case {
    std::vector<std::string> Words;
    bool Ok;
    bg::launcher::Mode Mode;
    const char* Error;  // part of the line, when refused
  };
  // Each case gives the words, whether they parse, the mode when they do, and part of the error
  // when they do not.
  const Case cases[] = {
      {{}, true, Mode::Menu, ""},
      {{"--list"}, true, Mode::List, ""},
      {{"--host", "--bots", "4", "--port", "2000"}, true, Mode::Host, ""},
      {{"--join", "10.0.0.7:2000"}, true, Mode::Join, ""},
      {{"-n", "--host", "-q"}, true, Mode::Client, ""},
      {{"--host", "-n", "Ada"}, true, Mode::Host, ""},
      {{"--announce", "1033"}, true, Mode::Announce, ""},
      {{"--host", "--bots", "5"}, false, Mode::Menu, "choose 0 to 4"},
      {{"--host", "--bots", "-1"}, false, Mode::Menu, "choose 0 to 4"},
      {{"--host", "--port", "0"}, false, Mode::Menu, "1 to 65535"},
      {{"--host", "--port", "65536"}, false, Mode::Menu, "1 to 65535"},
      {{"--join", "example.org"}, true, Mode::Join, ""},
      {{"--join", "under_score.org"}, false, Mode::Menu, "nor a host name"},
      {{"--host", "--internet", "--port", "2000"}, true, Mode::Host, ""},
      {{"--join", "10.0.0.7", "--internet"}, false, Mode::Menu, "goes with --host"},
      {{"--join", "1.2.3.4:99999"}, false, Mode::Menu, "1 to 65535"},
      {{"--join"}, false, Mode::Menu, "needs a value"},
      {{"--list", "--host"}, false, Mode::Menu, "cannot be combined"},
      {{"--bots", "2"}, false, Mode::Menu, "goes with --host"},
      {{"--host", "--web", "8033"}, true, Mode::Host, ""},
      {{"--join", "10.0.0.7", "--web", "8033"}, false, Mode::Menu, "--web goes with --host"},
      {{"--host", "--web", "0"}, false, Mode::Menu, "1 to 65535"},
      {{"--frobnicate"}, false, Mode::Menu, "unknown option"},
      {{"--list", "-q"}, false, Mode::Menu, "client options"},
      {{"--host", "--players", "3"}, true, Mode::Host, ""},
      {{"--join", "10.0.0.7", "--players", "5"}, true, Mode::Join, ""},
      {{"--host", "--players", "6"}, false, Mode::Menu, "choose 1 to 5"},
      {{"--host", "--players", "0"}, false, Mode::Menu, "choose 1 to 5"},
      {{"--host", "--players", "2x"}, false, Mode::Menu, "choose 1 to 5"},
      {{"--players", "2"}, false, Mode::Menu, "goes with --host or --join"},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    // The error text is filled only through the pointer given; the call below passes null and must
    // still parse.
    const bool ok = ParseCommandLine(c.Words, line, &error);
    std::string words;
    for (const std::string& w : c.Words) words += w + " ";
    EXPECT_EQ(ok, c.Ok) << words << error;
    if (ok) {
      EXPECT_EQ(line.Mode, c.Mode) << words;
    } else {
      EXPECT_NE(error.find(c.Error), std::string::npos) << words << ": " << error;
    }
  }
  CommandLine line;
  // -n swallows --list as its value, so there is no second action to clash with --host; both words
  // are passed to the client untouched.
  ASSERT_TRUE(ParseCommandLine({"--host", "-n", "--list", "--bots", "0"}, line, nullptr));
  EXPECT_EQ(line.Bots, 0);
  EXPECT_EQ(line.ClientWords, (std::vector<std::string>{"-n", "--list"}))
      << "a value option's word is its value";
}

TEST(LauncherCommandLine, ARelativeThemeThatExistsHereIsMadeAbsolute) {
  namespace fs = std::filesystem;
  const fs::path here = fs::path(BG_TEST_TMP) / "launcher-theme";
  fs::create_directories(here / "mine");
  const std::string cwd = here.string();
  using Words = std::vector<std::string>;
  // mine exists as a folder under the working folder, so the relative theme becomes the joined
  // path; the other words keep their places.
  EXPECT_EQ(AnchorThemeWords({"-t", "mine", "-q"}, cwd), (Words{"-t", cwd + "/mine", "-q"}));
  // themes/frost does not exist under the working folder, so it is left as given.
  EXPECT_EQ(AnchorThemeWords({"-theme", "themes/frost"}, cwd), (Words{"-theme", "themes/frost"}));
  EXPECT_EQ(AnchorThemeWords({"-t", "/abs"}, cwd), (Words{"-t", "/abs"}));
  // mine is -n's value here, not a theme, and a -t with no word after it is left as it is.
  EXPECT_EQ(AnchorThemeWords({"-n", "mine", "-t"}, cwd), (Words{"-n", "mine", "-t"}));
  fs::remove_all(here);
}

TEST(LauncherCommands, ServerBotsAndClientAreStartedAsPlanned) {
  const Places places{"/g", "/d"};
  using Words = std::vector<std::string>;
  // Hosting answers the info query, naming the host's theme; the first
  // match waits a moment for the host's computer players.
  EXPECT_EQ(ServerCommand(places, {2000, 2, "frost"}),
            (Words{"/g/blastgridserver", "-h", "0.0.0.0", "-p", "2000", "-eternal", "-repair",
                   "-guard", "-info", "frost", "-gather", "3"}));
  // With no bots there is no gather, so the command ends with the theme after -info.
  EXPECT_EQ(ServerCommand(places, {2000, 0, "frost"}).back(), "frost") << "alone: no wait";
  // The bridge is pointed at the game server's port and serves the page from the data folder's web
  // directory.
  EXPECT_EQ(
      WebBridgeCommand(places, {2000, 2}, {8033, "", ""}),
      (Words{"/g/blastgridweb", "--port", "8033", "--server-port", "2000", "--root", "/d/web"}));
  // Certificate and key are passed only when both are set in the plan.
  EXPECT_EQ(WebBridgeCommand(places, {2000, 2}, {8443, "/h/c.pem", "/h/k.pem"}),
            (Words{"/g/blastgridweb", "--port", "8443", "--server-port", "2000", "--root", "/d/web",
                   "--cert", "/h/c.pem", "--key", "/h/k.pem"}));
  // Fill mode counts every player at the host's computer and leaves a slot
  // free; four bots fill what the host's players leave of the arena; no
  // command when no bot has a place.
  struct Case {
    int Bots, Seats;
    Words Tail;
  };
  // With -f the number is the whole count the bots fill to; with -b it is the bots themselves. For
  // 4 bots and 3 seats, only 2 slots are left, so -b 2; for 2 bots and 3 seats, -f 4 adds just 1
  // bot.
  for (const Case& c : {Case{1, 1, {"-f", "2"}}, Case{3, 1, {"-f", "4"}}, Case{4, 1, {"-b", "4"}},
                        Case{2, 2, {"-f", "4"}}, Case{2, 3, {"-f", "4"}}, Case{1, 4, {}},
                        Case{4, 3, {"-b", "2"}}, Case{4, 5, {}}, Case{0, 1, {}}}) {
    Words expected;
    if (!c.Tail.empty()) expected = {"/g/blastgridbot", "-h", "127.0.0.1", "-s", "1033"};
    expected.insert(expected.end(), c.Tail.begin(), c.Tail.end());
    EXPECT_EQ(BotCommand(places, {1033, c.Bots, "standard", c.Seats}), expected)
        << c.Bots << " bots, " << c.Seats << " seats";
    // The first match waits for every player at the host's computer and
    // every bot that joins, and for nobody when no bot does.
    const Words server = ServerCommand(places, {1033, c.Bots, "standard", c.Seats});
    const auto gather = std::find(server.begin(), server.end(), "-gather");
    if (c.Tail.empty()) {
      EXPECT_EQ(gather, server.end()) << c.Bots << " bots, " << c.Seats << " seats";
    } else {
      ASSERT_NE(gather, server.end());
      // The bots that join come from the tail: for -f 4 with 3 seats that is 1, so the server
      // gathers 3 + 1 = 4.
      const int bots = c.Tail[0] == "-f" ? std::stoi(c.Tail[1]) - c.Seats : std::stoi(c.Tail[1]);
      EXPECT_EQ(*(gather + 1), std::to_string(c.Seats + bots))
          << c.Bots << " bots, " << c.Seats << " seats";
    }
  }
  // With no address, no -h is added; the preference words given go through after the ports.
  EXPECT_EQ(ClientCommand(places, "", 1033, 1035, {"-n", "Ada"}),
            (Words{"/g/blastgridclient", "-s", "1033", "-p", "1035", "-n", "Ada"}));
  EXPECT_EQ(ClientCommand(places, "10.0.0.7", 2000, 1034, {}),
            (Words{"/g/blastgridclient", "-s", "2000", "-p", "1034", "-h", "10.0.0.7"}));
  Preferences prefs;
  prefs.Name = "Ada";
  prefs.Themes = {"", "frost"};
  prefs.Theme = 1;
  prefs.Sound = false;
  prefs.Music = true;
  prefs.Smoothing = false;
  // Theme index 1 names themes/frost; Sound off gives -q, Music on gives -m and Smoothing off
  // gives -g.
  EXPECT_EQ(PreferenceWords(prefs), (Words{"-n", "Ada", "-t", "themes/frost", "-q", "-m", "-g"}));
  // Default preferences add no words, so the client keeps its own defaults.
  EXPECT_EQ(PreferenceWords(Preferences{}), Words{});
}

TEST(LauncherMenu, AGamepadMovesChoosesAndGoesBack) {
  struct Case {
    PadEvent Event;
    bool Gives;
    bg::launcher::Input Input;
  };
  // The buttons in this list choose, as Enter does; button 7 is not in it and goes back, as Escape
  // does.
  const std::vector<int> choose = {0, 1};
  // The state remembers which stick is held, so the cases must run in this order.
  PadState state;
  // In order: the stick moves once per push, past the dead zone only.
  const Case cases[] = {
      {{PadKind::Hat, 0, 1}, true, Input::Up},
      {{PadKind::Hat, 0, 8}, true, Input::Left},
      {{PadKind::Hat, 0, 3}, false, Input::Up},
      {{PadKind::Hat, 0, 0}, false, Input::Up},
      {{PadKind::Button, 1, 1}, true, Input::Enter},
      {{PadKind::Button, 7, 1}, true, Input::Escape},
      {{PadKind::Axis, 1, 7999}, false, Input::Up},
      {{PadKind::Axis, 1, 8001}, true, Input::Down},
      {{PadKind::Axis, 1, 30000}, false, Input::Down},
      {{PadKind::Axis, 1, 0}, false, Input::Down},
      {{PadKind::Axis, 1, 9000}, true, Input::Down},
      {{PadKind::Axis, 1, -32768}, true, Input::Up},
      {{PadKind::Axis, 0, -9000}, true, Input::Left},
      {{PadKind::Axis, 3, 32767}, false, Input::Up},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Text is a placeholder; the input is checked only when a move is given.
    Input input = Input::Text;
    EXPECT_EQ(PadToInput(c.Event, choose, 8000, state, input), c.Gives) << "case " << i;
    if (c.Gives) {
      EXPECT_EQ(input, c.Input) << "case " << i;
    }
    ++i;
  }
}

TEST(LauncherNames, AreCutWhereACharacterEndsAndShownAsOneMarkEach) {
  const std::string e = "\xc3\xa9";            // é, two bytes
  const std::string kanji = "\xe6\x97\xa5";    // three bytes
  const std::string pad = "\xf0\x9f\x8e\xae";  // four bytes
  const std::string a62(62, 'a');
  struct Case {
    std::string Name;
    std::size_t Limit;
    std::string Cut;    // Utf8Cut
    std::string Valid;  // Utf8Valid
    std::string Shown;  // ShownText at 40 characters
  };
  // Utf8Cut keeps whole characters within the byte limit without checking them; Utf8Valid also
  // turns each bad byte into a question mark; PrintableText shows each character as one mark.
  const Case cases[] = {
      {a62 + e, 63, a62, a62, a62.substr(0, 40)},
      {"a" + e + e + e + e, 8, "a" + e + e + e, "a" + e + e + e, "a????"},
      {kanji + kanji + kanji, 8, kanji + kanji, kanji + kanji, "???"},
      {pad + pad, 7, pad, pad, "??"},
      {pad + pad, 8, pad + pad, pad + pad, "??"},
      {"ab" + e, 3, "ab", "ab", "ab?"},
      {"\xff\xfe"
       "ab",
       8,
       "\xff\xfe"
       "ab",
       "??ab", "??ab"},
      {"x\xc3", 8, "x\xc3", "x?", "x?"},                                  // cut short
      {"\xc0\xaf", 8, "\xc0\xaf", "??", "??"},                            // overlong '/'
      {"\xed\xa0\x80", 8, "\xed\xa0\x80", "???", "???"},                  // a surrogate
      {"\xf4\x90\x80\x80", 8, "\xf4\x90\x80\x80", "????", "????"},        // past U+10FFFF
      {std::string("a\0b", 3), 8, std::string("a\0b", 3), "a?b", "a?b"},  // a NUL
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bg::Utf8Cut(c.Name, c.Limit), c.Cut) << c.Name;
    EXPECT_EQ(bg::Utf8Valid(c.Name, c.Limit), c.Valid) << c.Name;
    EXPECT_EQ(bg::PrintableText(c.Name, 40, bg::ShownOn::Font), c.Shown) << c.Name;
  }
  std::string many;
  // 31 two-byte characters are 62 bytes but show as 31 marks.
  for (int i = 0; i < 31; ++i) many += e;
  EXPECT_EQ(bg::PrintableText(many, 100, bg::ShownOn::Font), std::string(31, '?'))
      << "one mark per character";

  // Backspace in the name takes off a whole character.
  MenuState state;
  state.Prefs.Name = "a" + e;
  // Settings is entered directly here with Row still 0, the name's row.
  state.Screen = Screen::Settings;  // on the name's row
  // The é is two bytes; one Backspace removes both.
  Step(state, Key(Input::Backspace));
  EXPECT_EQ(state.Prefs.Name, "a");
}

TEST(LauncherMenu, AClickInAScrolledListJoinsTheGameUnderThePointer) {
  MenuState state;
  Step(state, Key(Input::Enter));
  std::vector<Game> games;
  for (int i = 0; i < 20; ++i)
    games.push_back({"Game " + std::to_string(100 + i), "10.0.0.1", 2000 + i});
  SetGames(state, games);
  for (int i = 0; i < 15; ++i) Step(state, Key(Input::Down));
  // After 15 Downs the list has scrolled so that game 5 is the top row shown.
  ASSERT_EQ(FirstRowShown(state), 5);
  for (int place : {0, 4, MaxRowsShown - 1}) {
    MenuState scrolled = state;
    const MenuAction action =
        Step(scrolled, {Input::Click, 0, 100, RowTop + place * RowHeight + 3});
    // The row clicked counts from the first row shown: place 4 joins game 9 on port 2009.
    EXPECT_EQ(action, (MenuAction{Act::Join, 0, 2000 + 5 + place, "10.0.0.1"})) << place;
  }
  // The click lands 3 pixels into the first row past the ones shown, so nothing is joined.
  EXPECT_EQ(Step(state, {Input::Click, 0, 100, RowTop + MaxRowsShown * RowHeight + 3}).Act,
            Act::None)
      << "below the last row shown";
}

TEST(LauncherServices, OnlyJoinableGamesOfOurVersionCountAndNoneIsCrowdedOut) {
  const std::vector<std::string> ours = AnnouncementText();
  const std::uint32_t loopback = htonl(0x7f000001);
  ServiceTable table;
  auto key = [](const std::string& name) { return ServiceKey{1, 0, name, "local"}; };
  // A thousand services that are no games: old versions, odd addresses, no answer.
  for (int i = 0; i < 1000; ++i) table.Add(key("junk " + std::to_string(i)));
  table.Add(key("Real"));
  std::size_t asked = 0;
  bool realAsked = false;
  for (int round = 0; round < 10 && !realAsked; ++round) {
    const std::vector<ServiceKey> next = table.NextToResolve();
    // No more than MaxResolving lookups are in flight at any time.
    EXPECT_LE(table.Resolving(), MaxResolving);
    for (const ServiceKey& k : next) {
      ++asked;
      if (k.Name == "Real") {
        realAsked = true;
        table.Resolved(k, loopback, 1033, ours);
        continue;
      }
      // The junk answers take turns: a wrong protocol text, a multicast address, the all-ones
      // address, and a failed lookup; none of them may become a game.
      const int kind = static_cast<int>(asked % 4);
      if (kind == 0) table.Resolved(k, loopback, 1033, {"protocol=999"});
      if (kind == 1) table.Resolved(k, htonl(0xe00000fb), 1033, ours);  // 224.0.0.251
      if (kind == 2) table.Resolved(k, 0xffffffffu, 1033, ours);
      if (kind == 3) table.Failed(k);
    }
  }
  ASSERT_TRUE(realAsked);
  // Real's answer changed the list, so a change is reported.
  EXPECT_TRUE(table.TakeChange());
  EXPECT_EQ(table.Games(), (std::vector<Game>{{"Real", "127.0.0.1", 1033}}));
  // Gone is gone, and an answer for a service that went away is ignored.
  table.Remove(key("Real"));
  // The answer comes after the removal, so it must not bring the game back.
  table.Resolved(key("Real"), loopback, 1033, ours);
  EXPECT_TRUE(table.Games().empty());

  struct Address {
    const char* Dotted;
    bool Joinable;
  };
  for (const Address& a :
       {Address{"127.0.0.1", true}, Address{"192.168.1.20", true}, Address{"223.255.255.255", true},
        Address{"0.0.0.0", false}, Address{"0.1.2.3", false}, Address{"224.0.0.1", false},
        Address{"239.255.255.250", false}, Address{"255.255.255.255", false}}) {
    std::uint32_t address = 0;
    ASSERT_TRUE(bg::udp::ParseDotted(a.Dotted, address));
    EXPECT_EQ(JoinableAddress(address), a.Joinable) << a.Dotted;
  }
}

TEST(LauncherSettings, TheKeysRowShowsWhatTheClientTakesAndTheNameIsCutWhole) {
  namespace fs = std::filesystem;
  const fs::path home = fs::path(BG_TEST_TMP) / "launcher-keys";
  fs::create_directories(home / "blastgrid");
  // up, down, left, right rebound; bomb is no key; chat is bound twice.
  std::ofstream(home / "blastgrid" / "blastgrid.conf")
      << "[player]\nname=a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n"
         "[keys]\nup=w\ndown=s\nleft=a\nright=d\nbomb=spacebar\nchat=w\n";
  Loaded loaded;
  {
    const bg::testing::ScopedEnv config("XDG_CONFIG_HOME", home.string());
    LoadSettings(loaded, Places{}, false);
  }
  fs::remove_all(home);
  // Bomb=spacebar is not taken, so the bomb keeps right ctrl; chat=w clashes with up, so chat
  // keeps t.
  EXPECT_EQ(loaded.Prefs.Keys, "w s a d / right ctrl / t");
  EXPECT_EQ(loaded.Prefs.Name, "a\xc3\xa9\xc3\xa9\xc3\xa9");
}

TEST(LauncherWatch, WOnAGameWatchesItAndTheReplaysScreenShowsRecordings) {
  MenuState state;
  Step(state, Key(Input::Enter));
  // With no game listed, w does nothing.
  EXPECT_EQ(Step(state, {Input::Text, 'w'}).Act, Act::None) << "no game, nothing to watch";
  SetGames(state, {{"A", "10.0.0.1", 1033}, {"B", "10.0.0.2", 2000}});
  Step(state, Key(Input::Down));
  // The watch key works in either case; watching game port 2000 goes to port 2010.
  EXPECT_EQ(Step(state, {Input::Text, 'W'}), (MenuAction{Act::Watch, 0, 2010, "10.0.0.2"}));
  Step(state, Key(Input::Escape));

  // Escape from Network left row 0; three Downs reach Replays on row 3.
  Press(state, {Input::Down, Input::Down, Input::Down});
  EXPECT_EQ(Step(state, Key(Input::Enter)).Act, Act::ListReplays);
  ASSERT_EQ(state.Screen, Screen::Replays);
  EXPECT_EQ(Step(state, Key(Input::Enter)).Act, Act::None) << "an empty list shows nothing";
  // Each recording pairs the line shown with the file played.
  state.Replays = {{"newest", "/r/b.bgrec"}, {"older", "/r/a.bgrec"}};
  EXPECT_EQ(Rows(state), (std::vector<std::string>{"newest", "older"}));
  Step(state, Key(Input::Down));
  // The replay action carries the file path in the address field, with no port.
  EXPECT_EQ(Step(state, Key(Input::Enter)), (MenuAction{Act::Replay, 0, 0, "/r/a.bgrec"}));
  Step(state, Key(Input::Escape));
  EXPECT_EQ(state.Screen, Screen::Main);
  EXPECT_EQ(state.Row, 3);
}

TEST(LauncherWatch, ReplayLinesAndTheWatchedHostsCommand) {
  bg::RecordingHeader h;
  h.Date = 1797539400;  // 2026-12-17 20:30 UTC
  h.Names[0] = "ann";
  h.Names[2] = "b\x1b[2J";
  h.Winner = 2;
  // A length of 252000 shows as 4:12, that is 252 seconds.
  h.Length = 252000;
  // The winner's name is shown after won, and then all names, comma-joined; the escape byte in the
  // name shows as a question mark.
  EXPECT_EQ(ReplayLine(h), "12-17 20:30 4:12 won: b?[2J ann,b?[2J");
  h.Winner = bg::NoWinner;
  // The unfinished mark stands in place of the length, and no winner in place of the name.
  h.Length = bg::Unfinished;
  EXPECT_EQ(ReplayLine(h), "12-17 20:30 unfinished no winner ann,b?[2J");

  const Places places{"/g", "/d"};
  using Words = std::vector<std::string>;
  // Recording adds the folder after -d and the theme after -l, and -v gives the watch port 2010
  // for the game's port 2000.
  EXPECT_EQ(ServerCommand(places, {2000, 2}, {"/home/a/rec", true}),
            (Words{"/g/blastgridserver", "-h", "0.0.0.0", "-p", "2000", "-eternal", "-repair",
                   "-guard", "-info", "standard", "-gather", "3", "-d", "/home/a/rec", "-l",
                   "standard", "-v", "2010"}));
  EXPECT_EQ(ReplayCommand(places, "/r/a.bgrec"),
            (Words{"/g/blastgridreplay", "-h", "127.0.0.1", "-p", "0", "-keys", "/r/a.bgrec"}));
}
