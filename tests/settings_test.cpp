/*
 * Tests Settings against a real file in a fresh temporary folder for each test. A missing file
 * reads as defaults, a damaged one is read as far as it goes and refused by plain saves, and an
 * unreadable one is never replaced. Each test writes text with Write, loads it with
 * Settings::Load, and checks values and the Error() text; after a Save it reads the file back with
 * Read. SettingsPath is checked against HOME and XDG_CONFIG_HOME, which the fixture records in
 * SetUp and puts back in TearDown.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "settings/settings.h"

using namespace bg;
namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards; the environment the path
// depends on is put back as it was.
class SettingsTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of the pattern in place, so the pattern then names the folder it
  // made. The settings path sits one folder deeper and does not exist yet, so Save has to create
  // that folder.
  void SetUp() override {
    std::string pattern = std::string(BG_TEST_TMP) + "/settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/blastgrid/blastgrid.conf";
    Remember("HOME");
    Remember("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    // The bool records whether the variable was set at all, so a variable that was unset is unset
    // again rather than set to an empty value.
    for (auto& [name, value] : saved_) {
      if (value.second) setenv(name.c_str(), value.first.c_str(), 1);
      else unsetenv(name.c_str());
    }
    fs::remove_all(dir_);
  }
  void Remember(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved_[name] = {v ? v : "", v != nullptr};
  }
  void Write(const std::string& text) {
    fs::create_directories(fs::path(path_).parent_path());
    // The temporary stream is flushed and closed at the end of the statement, so the whole text is
    // on disk before the following Load.
    std::ofstream(path_) << text;
  }
  std::string Read() {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  std::string path_;
  // Variable name mapped to its value before the test and whether it was set.
  std::map<std::string, std::pair<std::string, bool>> saved_;
};

}  // namespace

TEST_F(SettingsTest, MissingFileReadsAsDefaultsAndSaveCreatesTheFolder) {
  Settings s;
  EXPECT_TRUE(s.Load(path_));
  EXPECT_FALSE(s.Damaged());
  EXPECT_EQ(s.Error(), "");
  EXPECT_EQ(s.GetString(GroupPlayer, KeyName, "Anon"), "Anon");
  EXPECT_TRUE(s.GetBool(GroupPlayer, KeySound, DefaultSound));
  EXPECT_EQ(s.GetIntList(GroupGamepad, KeyPadBomb, DefaultPadBomb), DefaultPadBomb);
  // Has stays false, so every value above came from the fallback given, not from a stored entry.
  EXPECT_FALSE(s.Has(GroupPlayer, KeyName));

  // The name holds '=', quotes, ';' and brackets, and the reload below must return it unchanged,
  // so Save has to write it in a form the reader does not parse as syntax.
  s.SetString(GroupPlayer, KeyName, "Ada = \"x\"; [y]");
  s.SetIntList(GroupGamepad, KeyPadBomb, {5, 7});
  std::string error;
  ASSERT_TRUE(s.Save(&error)) << error;
  Settings again;
  ASSERT_TRUE(again.Load(path_));
  EXPECT_EQ(again.GetString(GroupPlayer, KeyName, ""), "Ada = \"x\"; [y]");
  EXPECT_EQ(again.GetIntList(GroupGamepad, KeyPadBomb, {}), (std::vector<int>{5, 7}));
}

TEST_F(SettingsTest, DamagedFileIsReportedKeepsWhatReadsAndIsKeptUnlessForced) {
  // An unclosed group header and a line with no '=' make the file damaged; the two player lines
  // before them still read.
  const std::string damaged = "[player]\nname=Ada\nsound=false\n[broken\nthis line is no key\n";
  Write(damaged);
  Settings s;
  EXPECT_FALSE(s.Load(path_));
  EXPECT_TRUE(s.Damaged());
  // rfind with position 0 is a starts-with test: the message begins with the path and ": ", and it
  // stays on one line.
  EXPECT_EQ(s.Error().rfind(path_ + ": ", 0), 0u) << s.Error();
  EXPECT_EQ(s.Error().find('\n'), std::string::npos);
  // Every line that reads is kept; nothing of the broken group leaks elsewhere.
  EXPECT_EQ(s.GetString(GroupPlayer, KeyName, "fallback"), "Ada");
  EXPECT_FALSE(s.GetBool(GroupPlayer, KeySound, true));

  s.SetBool(GroupPlayer, KeyMusic, true);
  std::string error;
  // A plain Save over a damaged file fails, names the path and leaves the file byte for byte; only
  // the forced Save below writes and clears Damaged().
  EXPECT_FALSE(s.Save(&error));
  EXPECT_NE(error.find(path_), std::string::npos);
  EXPECT_EQ(Read(), damaged);
  EXPECT_TRUE(s.Damaged());

  ASSERT_TRUE(s.Save(&error, true)) << error;
  EXPECT_FALSE(s.Damaged());
  Settings again;
  ASSERT_TRUE(again.Load(path_));
  EXPECT_TRUE(again.GetBool(GroupPlayer, KeyMusic, false));
}

TEST_F(SettingsTest, SaveKeepsUnknownGroupsKeysAndCommentsAndReplacesByRename) {
  Write("# mine\n[player]\nname=Ada\nfavourite=blue\n\n[future]\nthing=1;2\n");
  // The inode before the save is compared with the one after it.
  struct stat before {};
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  Settings s;
  ASSERT_TRUE(s.Load(path_));
  s.SetBool(GroupPlayer, KeyMusic, true);
  s.SetInt(GroupHost, KeyBots, 3);
  std::string error;
  ASSERT_TRUE(s.Save(&error)) << error;

  const std::string text = Read();
  for (const char* kept :
       {"# mine", "name=Ada", "favourite=blue", "[future]", "thing=1;2", "music=true", "bots=3"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " missing from:\n" << text;
  // A new file took the old one's name: a crash mid-write leaves the old one whole.
  struct stat after {};
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  // A different inode means the file was replaced by a new one under the same name, not rewritten
  // in place.
  EXPECT_NE(before.st_ino, after.st_ino);
  int entries = 0;
  // Only the settings file may remain in its folder once Save returns.
  for (auto& e : fs::directory_iterator(fs::path(path_).parent_path())) entries += e.exists();
  EXPECT_EQ(entries, 1) << "a temporary file was left beside the settings";
}

TEST_F(SettingsTest, WrongTypesGiveTheFallbackAndOneProblemLine) {
  // Each bad value has a different kind of fault: extra words after a bool, a word for an int, an
  // int too large to parse, and a list with a non-number in it.
  Write(
      "[client]\nfullscreen=yes "
      "please\nmessages=true\n[gamepad]\nindex=first\ndead_zone=99999999999\n"
      "bomb=1;x;3\n[host]\nbots=3\n");
  Settings s;
  ASSERT_TRUE(s.Load(path_));
  std::string problem;
  EXPECT_FALSE(s.GetBool(GroupClient, KeyFullscreen, false, &problem));
  EXPECT_NE(problem.find("fullscreen"), std::string::npos);
  EXPECT_EQ(problem.rfind(path_, 0), 0u) << problem;
  EXPECT_EQ(problem.find('\n'), std::string::npos);

  struct IntCase {
    const char* Key;
    int Expected;
    bool Problem;
  };
  for (const IntCase& c :
       {IntCase{KeyPadIndex, DefaultPadIndex, true}, IntCase{KeyDeadZone, DefaultDeadZone, true}}) {
    problem.clear();
    // The fallback is passed in as Expected, so the test checks that a bad value returns exactly
    // the fallback and names its key in the problem line.
    EXPECT_EQ(s.GetInt(GroupGamepad, c.Key, c.Expected, &problem), c.Expected) << c.Key;
    EXPECT_NE(problem.find(c.Key), std::string::npos) << c.Key;
  }
  problem.clear();
  EXPECT_EQ(s.GetIntList(GroupGamepad, KeyPadBomb, DefaultPadBomb, &problem), DefaultPadBomb);
  EXPECT_NE(problem.find("bomb"), std::string::npos);

  // Good values and absent keys say nothing.
  problem.clear();
  EXPECT_TRUE(s.GetBool(GroupClient, KeyMessages, false, &problem));
  EXPECT_EQ(s.GetInt(GroupHost, KeyBots, DefaultBots, &problem), 3);
  EXPECT_EQ(s.GetInt(GroupHost, KeyPort, DefaultPort, &problem), DefaultPort);
  EXPECT_EQ(s.GetBool(GroupPlayer, KeySmoothing, DefaultSmoothing, &problem), DefaultSmoothing);
  EXPECT_EQ(problem, "");
}

TEST_F(SettingsTest, PathFollowsXdgConfigHomeThenHome) {
  struct Case {
    const char* Xdg;  // nullptr: unset
    std::string Expected;
  };
  // HOME points inside the test folder, so no real home folder is read; TearDown restores it.
  setenv("HOME", (dir_ + "/home").c_str(), 1);
  // An empty, an unset and a relative XDG_CONFIG_HOME all fall back to HOME plus .config.
  const Case cases[] = {
      {"", dir_ + "/home/.config/blastgrid/blastgrid.conf"},
      {nullptr, dir_ + "/home/.config/blastgrid/blastgrid.conf"},
      {"relative/dir", dir_ + "/home/.config/blastgrid/blastgrid.conf"},
  };
  for (const Case& c : cases) {
    if (c.Xdg) setenv("XDG_CONFIG_HOME", c.Xdg, 1);
    else unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsPath(), c.Expected) << (c.Xdg ? c.Xdg : "(unset)");
  }
  setenv("XDG_CONFIG_HOME", (dir_ + "/xdg").c_str(), 1);
  // An absolute XDG_CONFIG_HOME is used as it is, with no .config added.
  EXPECT_EQ(SettingsPath(), dir_ + "/xdg/blastgrid/blastgrid.conf");
  // Changing HOME between calls is seen at once.
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", (dir_ + "/other").c_str(), 1);
  EXPECT_EQ(SettingsPath(), dir_ + "/other/.config/blastgrid/blastgrid.conf");
}

TEST_F(SettingsTest, EveryLineThatReadsIsKeptAndNoByteOfTheFileIsQuoted) {
  // A single line of one mebibyte of 'x', with no newline until the end.
  const std::string wide(1 << 20, 'x');
  struct Case {
    std::string Text;
    bool Clean;
    const char* Name;  // [player] name as read
    const char* Says;  // part of Error()
  };
  // Each case gives the file text, what Load should return, the player name that should still be
  // read, and a piece of the expected Error() text.
  const Case cases[] = {
      {"[player]\nname=Alice\ntheme=frost\n[keys]\nbomb=space\nthis line is not valid\n", false,
       "Alice", "line 6 is not a setting; the other lines are read"},
      {"\xEF\xBB\xBF[player]\nname=Bob\n", true, "Bob", ""},
      {"[player]\nname=Eve\n\x1b]0;owned\x07\x1b[2J\n", false, "Eve", "line 3"},
      {"[player]\n" + wide + "\nname=Max\n", false, "Max", "line 2"},
      {"[player]\nname=Ada\n[host\nbots=3\n\xff\xfe=1\n", false, "Ada", "(nor are 2 more)"},
      {"name=Nobody\n[player]\nname=Zoe\n", false, "Zoe", "line 1"},
  };
  for (const Case& c : cases) {
    Write(c.Text);
    Settings s;
    EXPECT_EQ(s.Load(path_), c.Clean) << s.Error();
    EXPECT_EQ(s.GetString(GroupPlayer, KeyName, ""), c.Name);
    EXPECT_NE(s.Error().find(c.Says), std::string::npos) << s.Error();
    // However long the bad line is, the message stays under the path length plus 100, and each
    // byte is printable ASCII, so nothing from the file reaches it.
    EXPECT_LT(s.Error().size(), path_.size() + 100);
    for (unsigned char b : s.Error()) EXPECT_TRUE(b >= 0x20 && b < 0x7F) << int(b);
  }
  Write("[player]\nname=Alice\ntheme=frost\n[keys]\nbomb=space\nthis line is not valid\n");
  Settings s;
  s.Load(path_);
  EXPECT_EQ(s.GetString(GroupPlayer, KeyTheme, ""), "frost");
  EXPECT_EQ(s.GetString(GroupKeys, "bomb", ""), "space");
  EXPECT_FALSE(s.Has(GroupHost, KeyBots));
}

// A forced save over a damaged file first keeps the old text at path + ".damaged" and then writes
// the values it read, with the change merged in.
TEST_F(SettingsTest, ASaveOverADamagedFileKeepsItBesideAndAnUnreadableFileIsNeverReplaced) {
  const std::string damaged = "[player]\nname=Alice\n[keys]\nbomb=space\nthis line is not valid\n";
  Write(damaged);
  Settings s;
  s.Load(path_);
  s.SetBool(GroupPlayer, KeySound, false);
  std::string error;
  ASSERT_TRUE(s.Save(&error, true)) << error;
  EXPECT_EQ(s.Kept(), path_ + ".damaged");
  std::ifstream kept(s.Kept());
  std::stringstream keptText;
  keptText << kept.rdbuf();
  EXPECT_EQ(keptText.str(), damaged);
  Settings again;
  ASSERT_TRUE(again.Load(path_)) << again.Error();
  EXPECT_EQ(again.GetString(GroupPlayer, KeyName, ""), "Alice");
  EXPECT_EQ(again.GetString(GroupKeys, "bomb", ""), "space");
  EXPECT_FALSE(again.GetBool(GroupPlayer, KeySound, true));
  // A second damaged file does not take the first one's place.
  Write(damaged);
  Settings third;
  third.Load(path_);
  ASSERT_TRUE(third.Save(&error, true)) << error;
  // The first kept copy is left in place and the next one gets the suffix "-2".
  EXPECT_EQ(third.Kept(), path_ + ".damaged-2");

  // A file that cannot be read (here a folder in its place) is not called
  // damaged, and no save replaces it, forced or not.
  fs::remove(path_);
  // A folder put where the file should be makes reading fail, which Load reports as Unreadable
  // rather than Damaged.
  fs::create_directories(path_);
  Settings unreadable;
  EXPECT_FALSE(unreadable.Load(path_));
  EXPECT_TRUE(unreadable.Unreadable());
  EXPECT_NE(unreadable.Error().find("cannot be read"), std::string::npos) << unreadable.Error();
  EXPECT_EQ(unreadable.Error().find("damaged"), std::string::npos) << unreadable.Error();
  unreadable.SetString(GroupPlayer, KeyName, "Zed");
  EXPECT_FALSE(unreadable.Save(&error, true));
  EXPECT_NE(error.find("left as it is"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(path_));
}
