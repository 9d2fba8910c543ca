// The menu core's front door: a typed address asked before joining, the
// games' facts in the LAN list, long lists that scroll with a mark, Enter on
// the computer-players row, --version, and the favourites and recent games
// under "Join by address".
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "launcher/command_line.h"
#include "launcher/menu.h"
#include "launcher/settings_file.h"
#include "tests/support/home.h"
#include "tests/support/scoped_env.h"

using namespace bg::launcher;

namespace {

MenuEvent Key(Input input) { return {input, 0, 0, 0}; }

void Type(MenuState& state, const std::string& text) {
  for (char c : text) Step(state, {Input::Text, c, 0, 0});
}

MenuState OnJoinScreen(const std::string& typed) {
  MenuState state;
  state.Screen = Screen::Join;
  Type(state, typed);
  return state;
}

GameFacts Answer(const std::string& address, int port, int players) {
  GameFacts f;
  f.Address = address;
  f.Port = port;
  f.Players = players;
  f.PingMs = 3;
  f.Theme = "frost";
  return f;
}

}  // namespace

TEST(LauncherFront, ATypedAddressIsAskedFirstAndJoinedWhenItAnswers) {
  MenuState state = OnJoinScreen("10.0.0.7:2000");
  const MenuAction ask = Step(state, Key(Input::Enter));
  EXPECT_EQ(ask, (MenuAction{Act::Check, 0, 2000, "10.0.0.7"}));
  EXPECT_EQ(state.Checking, "10.0.0.7:2000");
  EXPECT_EQ(state.Message, "asking 10.0.0.7:2000...");
  const GameFacts facts = Answer("10.0.0.7", 2000, 2);
  EXPECT_EQ(Checked(state, &facts), (MenuAction{Act::Join, 0, 2000, "10.0.0.7"}));
  EXPECT_TRUE(state.Checking.empty());
  EXPECT_TRUE(state.Message.empty());
}

TEST(LauncherFront, SilenceIsSaidKeepingWhatWasTypedAndEnterAgainJoinsAnyway) {
  MenuState state = OnJoinScreen("10.0.0.9");
  EXPECT_EQ(Step(state, Key(Input::Enter)).Act, Act::Check);
  EXPECT_EQ(Checked(state, nullptr).Act, Act::None);
  EXPECT_EQ(state.Screen, Screen::Join);
  EXPECT_EQ(state.JoinText, "10.0.0.9");
  EXPECT_EQ(state.Message, "no answer from 10.0.0.9:1033: Enter tries to join anyway");
  EXPECT_EQ(Step(state, Key(Input::Enter)), (MenuAction{Act::Join, 0, 1033, "10.0.0.9"}));

  // Edited after the silence: asked again.
  MenuState edited = OnJoinScreen("10.0.0.9");
  Step(edited, Key(Input::Enter));
  Checked(edited, nullptr);
  Step(edited, Key(Input::Backspace));
  Type(edited, "8");
  EXPECT_EQ(Step(edited, Key(Input::Enter)).Act, Act::Check);
  // A late answer when nothing is being asked changes nothing.
  MenuState idle;
  const GameFacts facts = Answer("10.0.0.9", 1033, 1);
  EXPECT_EQ(Checked(idle, &facts).Act, Act::None);
}

TEST(LauncherFront, LanRowsShowPlayersPingAndThemeOnceAGameHasAnswered) {
  MenuState state;
  state.Screen = Screen::Network;
  SetGames(state, {{"Ada on vm", "10.0.0.2", 1033}, {"Quiet\x1b[2J", "10.0.0.3", 2000}});
  GameFacts silent;
  silent.Address = "10.0.0.3";
  silent.Port = 2000;
  SetFacts(state, {Answer("10.0.0.2", 1033, 3), silent});
  const auto rows = Rows(state);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "Ada on vm  3/5 3ms frost");
  EXPECT_EQ(rows[1], "Quiet?[2J  10.0.0.3:2000") << "no answer: the address instead";
}

TEST(LauncherFront, LongListsScrollWithMarksAndClicksChooseTheRowShown) {
  MenuState state;
  state.Screen = Screen::Network;
  std::vector<Game> games;
  for (int i = 0; i < 15; ++i)
    games.push_back({"game " + std::to_string(i), "10.0.0." + std::to_string(i + 1), 1033});
  SetGames(state, games);
  EXPECT_FALSE(MoreAbove(state));
  EXPECT_TRUE(MoreBelow(state));
  for (int i = 0; i < 13; ++i) Step(state, Key(Input::Down));
  EXPECT_EQ(state.Row, 13);
  EXPECT_EQ(FirstRowShown(state), 3);
  EXPECT_TRUE(MoreAbove(state));
  EXPECT_TRUE(MoreBelow(state));
  // The top row shown is game 3, not game 0.
  const MenuAction click = Step(state, {Input::Click, 0, 60, RowTop + 2});
  EXPECT_EQ(click, (MenuAction{Act::Join, 0, 1033, "10.0.0.4"}));
  state.Row = 14;  // the last row: everything below it is shown
  EXPECT_FALSE(MoreBelow(state));
}

TEST(LauncherFront, EnterOnTheComputerPlayersRowStartsTheGame) {
  MenuState state;
  Step(state, Key(Input::Down));
  Step(state, Key(Input::Enter));
  ASSERT_EQ(state.Screen, Screen::Host);
  Step(state, Key(Input::Up));
  Step(state, Key(Input::Up));  // the bots row
  Step(state, Key(Input::Right));
  EXPECT_EQ(Step(state, Key(Input::Enter)), (MenuAction{Act::Host, 3, 1033, ""}));
}

TEST(LauncherFront, VersionIsAnActionOfItsOwn) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"--version"}, line, &error)) << error;
  EXPECT_EQ(line.Mode, Mode::Version);
  EXPECT_FALSE(ParseCommandLine({"--version", "--list"}, line, &error));
  EXPECT_FALSE(ParseCommandLine({"--version", "-n", "x"}, line, &error));
}

TEST(LauncherFront, APlayerWithoutANameIsAskedBeforeTheFirstGame) {
  MenuState state;
  state.AskName = true;
  state.SuggestedName = "Ada";
  Step(state, Key(Input::Down));
  Step(state, Key(Input::Enter));  // Host a game
  EXPECT_EQ(Step(state, Key(Input::Enter)).Act, Act::None) << "Start asks for the name first";
  EXPECT_EQ(state.Screen, Screen::Name);
  EXPECT_EQ(Rows(state)[0], "Name: Ada");
  // Esc goes back with no name and no game.
  Step(state, Key(Input::Escape));
  EXPECT_EQ(state.Screen, Screen::Host);
  EXPECT_TRUE(state.Prefs.Name.empty());
  // The offered name edited, then Enter: the game goes ahead, and the name is saved.
  Step(state, Key(Input::Enter));
  Step(state, Key(Input::Backspace));
  Type(state, "ele");
  const MenuAction host = Step(state, Key(Input::Enter));
  EXPECT_EQ(host.Act, Act::Host);
  EXPECT_TRUE(host.SaveFirst);
  EXPECT_EQ(state.Prefs.Name, "Adele");
  EXPECT_EQ(state.Screen, Screen::Host);
  // Asked once: the next game starts at once.
  EXPECT_EQ(Step(state, Key(Input::Enter)), (MenuAction{Act::Host, 2, 1033, ""}));

  // An empty name is refused; a typed address is asked after the name.
  MenuState joining = OnJoinScreen("10.0.0.7");
  joining.AskName = true;
  EXPECT_EQ(Step(joining, Key(Input::Enter)).Act, Act::None);
  ASSERT_EQ(joining.Screen, Screen::Name);
  EXPECT_TRUE(joining.Checking.empty()) << "nothing is asked while the name is";
  EXPECT_EQ(Step(joining, Key(Input::Enter)).Act, Act::None);
  EXPECT_EQ(joining.Message, "type a name first");
  Type(joining, "Bo");
  const MenuAction check = Step(joining, Key(Input::Enter));
  EXPECT_EQ(check.Act, Act::Check);
  EXPECT_TRUE(check.SaveFirst);
  EXPECT_EQ(joining.Checking, "10.0.0.7");
}

TEST(LauncherFront, TheOfferedNameComesFromTheFullNameOrTheLogin) {
  struct Case {
    const char* Full;
    const char* Login;
    const char* Expected;
  };
  const Case cases[] = {
      {"Ada Lovelace,,,", "ada", "Ada"},
      {"  Grace Hopper", "grace", "Grace"},
      {"Maximiliane Musterfrau", "max", "Maximili"},  // a client sends at most 8 bytes
      {"", "bob", "bob"},
      {",room 12", "carol", "carol"},
      {"Jos\xc3\xa9 Garc\xc3\xad"
       "a",
       "jose", "jose"},  // not ASCII: the login instead
      {"", "", ""},
      {"\x1b[2J", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SuggestName(c.Full, c.Login), c.Expected) << c.Full;
}

TEST(LauncherFront, JoinedGamesComeBackUnderJoinByAddressWithTheirFacts) {
  MenuState state;
  // A LAN game joined keeps its name; a typed address keeps what was typed.
  state.Screen = Screen::Network;
  SetGames(state, {{"Ada on vm\x1b", "10.0.0.2", 1033}});
  RememberJoin(state, "10.0.0.2", 1033);
  state.Screen = Screen::Join;
  state.Row = 0;
  state.JoinText = "game.example.org";
  RememberJoin(state, "192.0.2.9", 1033);
  ASSERT_EQ(state.Recent.size(), 2u);
  EXPECT_EQ(state.Recent[0], (SavedGame{"game.example.org:1033", "192.0.2.9", 1033, ""}));
  EXPECT_EQ(state.Recent[1], (SavedGame{"10.0.0.2:1033", "10.0.0.2", 1033, "Ada on vm?"}));
  EXPECT_TRUE(state.SavedChanged);

  // The rows show what the info query learnt; silence shows as "--".
  SetFacts(state, {Answer("10.0.0.2", 1033, 4)});
  auto rows = Rows(state);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2], "game.example.org:1033  --");
  EXPECT_EQ(rows[3], "Ada on vm?  4/5 3ms");

  // Enter on a saved game asks its address as typed, which the field shows.
  state.JoinText.clear();
  state.Row = 2;
  EXPECT_EQ(Step(state, Key(Input::Enter)), (MenuAction{Act::Check, 0, 1033, "game.example.org"}));
  EXPECT_EQ(state.JoinText, "game.example.org:1033");
  EXPECT_EQ(Checked(state, nullptr).Act, Act::None);
  EXPECT_EQ(Step(state, Key(Input::Enter)), (MenuAction{Act::Join, 0, 1033, "game.example.org"}))
      << "a second Enter on a silent game joins anyway";

  // Joined again: one entry, moved to the top; at most MaxRecent are kept.
  state.Row = 3;
  state.JoinText = "10.0.0.2";
  RememberJoin(state, "10.0.0.2", 1033);
  EXPECT_EQ(state.Recent[0].Label, "Ada on vm?");
  EXPECT_EQ(state.Recent.size(), 2u);
  for (int i = 0; i < 7; ++i) {
    state.JoinText = "10.1.0." + std::to_string(i);
    RememberJoin(state, state.JoinText, 1033);
  }
  EXPECT_EQ(state.Recent.size(), MaxRecent);
  EXPECT_EQ(state.Recent[0].Where, "10.1.0.6:1033");
}

TEST(LauncherFront, FKeepsAFavouriteAboveTheRecentGamesAndBackspaceForgets) {
  MenuState state;
  state.Recent = {{"10.0.0.1:1033", "10.0.0.1", 1033, "one"},
                  {"10.0.0.2:2000", "10.0.0.2", 2000, "two"}};
  Step(state, Key(Input::Down));
  Step(state, Key(Input::Down));
  Step(state, Key(Input::Enter));
  ASSERT_EQ(state.Screen, Screen::Join);
  EXPECT_EQ(state.Message, "Enter joins, F keeps a favourite, Backspace forgets");
  // F on the address row is typed; on a saved game it keeps it.
  Step(state, {Input::Text, 'f', 0, 0});
  EXPECT_EQ(state.JoinText, "f");
  Step(state, Key(Input::Backspace));
  state.Row = 3;  // "two"
  Step(state, {Input::Text, 'F', 0, 0});
  ASSERT_EQ(state.Favourites.size(), 1u);
  EXPECT_EQ(state.Favourites[0].Label, "two");
  EXPECT_EQ(state.Recent.size(), 1u);
  EXPECT_EQ(state.Row, 2) << "the selection follows the game";
  EXPECT_EQ(Rows(state)[2], "* two  --");
  EXPECT_EQ(Rows(state)[3], "one  --");
  EXPECT_TRUE(state.SavedChanged);
  // Joining a favourite leaves it where it is and brings its address up to date.
  state.JoinText = "10.0.0.2:2000";
  RememberJoin(state, "10.0.0.20", 2000);
  EXPECT_EQ(state.Favourites[0].Address, "10.0.0.20");
  EXPECT_EQ(state.Recent.size(), 1u);
  // F again: back among the recent games.
  Step(state, {Input::Text, 'f', 0, 0});
  EXPECT_TRUE(state.Favourites.empty());
  EXPECT_EQ(state.Recent[0].Label, "two");
  // Backspace forgets the chosen game and never edits the address.
  state.Row = 2;
  state.JoinText = "10.9.9.9";
  Step(state, Key(Input::Backspace));
  EXPECT_EQ(state.JoinText, "10.9.9.9");
  ASSERT_EQ(state.Recent.size(), 1u);
  EXPECT_EQ(state.Recent[0].Label, "one");
  Step(state, Key(Input::Backspace));
  EXPECT_TRUE(state.Recent.empty());
  EXPECT_EQ(state.Row, 1);

  // F on a game of the network list keeps it, once; at most MaxFavourites.
  MenuState lan;
  lan.Screen = Screen::Network;
  SetGames(lan, {{"Bo's game", "10.0.0.5", 1033}});
  Step(lan, {Input::Text, 'f', 0, 0});
  Step(lan, {Input::Text, 'f', 0, 0});
  EXPECT_EQ(lan.Favourites,
            (std::vector<SavedGame>{{"10.0.0.5:1033", "10.0.0.5", 1033, "Bo's game"}}));
  EXPECT_EQ(lan.Message, "already a favourite");
  for (std::size_t i = 0; i < MaxFavourites; ++i)
    lan.Favourites.push_back({"10.2.0." + std::to_string(i) + ":1033", "10.2.0.1", 1033, ""});
  lan.Screen = Screen::Join;
  lan.Recent = {{"10.3.0.1:1033", "10.3.0.1", 1033, ""}};
  lan.Row = 2 + static_cast<int>(lan.Favourites.size());
  Step(lan, {Input::Text, 'f', 0, 0});
  EXPECT_EQ(lan.Recent.size(), 1u);
  EXPECT_NE(lan.Message.find("at most"), std::string::npos);
}

TEST(LauncherFront, SavedGamesGoThroughTheSettingsFileAndBadItemsAreDropped) {
  struct Case {
    const char* Item;
    bool Reads;
    SavedGame Expected;
  };
  const Case cases[] = {
      {"10.0.0.1:2000 10.0.0.1 Ada's game",
       true,
       {"10.0.0.1:2000", "10.0.0.1", 2000, "Ada's game"}},
      {"game.example.org 192.0.2.1", true, {"game.example.org:1033", "192.0.2.1", 1033, ""}},
      {"10.0.0.1:1033 10.0.0.1 \x1b[2J", true, {"10.0.0.1:1033", "10.0.0.1", 1033, "?[2J"}},
      {"10.0.0.1", false, {}},
      {"10.0.0.1:99999 10.0.0.1", false, {}},
      {"my_host 10.0.0.1", false, {}},
      {"game.example.org not-dotted", false, {}},
      {"game.example.org 010.0.0.1", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SavedGame game;
    EXPECT_EQ(ReadSavedGame(c.Item, game), c.Reads) << c.Item;
    if (c.Reads) {
      EXPECT_EQ(game, c.Expected) << c.Item;
    }
  }
  // Written and read back beside the other settings, which stay.
  bg::testing::Home home("favourites");
  const std::string conf = home.Path() + "/blastgrid";
  std::filesystem::create_directories(conf);
  std::ofstream(conf + "/blastgrid.conf") << "[player]\nname=Ada\n";
  Loaded loaded, again;
  MenuState state;
  {
    const bg::testing::ScopedEnv config("XDG_CONFIG_HOME", home.Path());
    LoadSettings(loaded, Places{}, false);
    state.Favourites = {{"10.0.0.1:2000", "10.0.0.1", 2000, "a;b, \"c\" \\n"}};
    state.Recent = {{"game.example.org:1033", "192.0.2.1", 1033, ""}};
    SaveGames(loaded, state);
    LoadSettings(again, Places{}, false);
  }
  EXPECT_EQ(again.Favourites, state.Favourites);
  EXPECT_EQ(again.Recent, state.Recent);
  EXPECT_EQ(again.Prefs.Name, "Ada");
}
