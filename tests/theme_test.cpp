// The themes and the icon that assetgen makes: the frost theme's files in the
// game directory are what the client needs from a theme directory, a second
// run of the tool writes the same bytes, and the tool refuses theme palettes
// that would break the client's transparency or player colours.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const fs::path Frost = fs::path(BG_GAME_DIR) / "themes" / "frost";
const fs::path Tool = fs::path(BG_GAME_DIR) / ".." / "tools" / "assetgen" / "assetgen";
const std::string Data = std::string(BG_SOURCE_DIR) + "/data";

std::int32_t Le32(const Bytes& b, std::size_t at) {
  return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                   static_cast<std::uint32_t>(b[at + 3]) << 24);
}

int RunTool(const std::string& arguments) {
  const std::string command = Tool.string() + " " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path ScratchDir(const char* name) {
  const fs::path dir = fs::path(BG_TEST_TMP) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(FrostTheme, HasASheetWithTheSceneryRowAValidSceneryFileAndATune) {
  const Bytes sheet = ReadBytes(Frost / "Blastgrid.bmp");
  ASSERT_GE(sheet.size(), 54u);
  EXPECT_EQ(sheet[0], 'B');
  EXPECT_EQ(sheet[1], 'M');
  EXPECT_EQ(Le32(sheet, 18), 594);
  EXPECT_EQ(Le32(sheet, 22), 58);  // exactly 58 high: the client cuts the scenery row
  EXPECT_NE(sheet, ReadBytes(fs::path(BG_GAME_DIR) / "Blastgrid.bmp"));

  // Every record is one the scenery reader takes without ending the client.
  const Bytes scenery = ReadBytes(Frost / "Blastgrid.scn");
  ASSERT_FALSE(scenery.empty());
  std::size_t at = 0;
  while (at < scenery.size()) {
    if (scenery[at] == '\n' || scenery[at] == '\r') {
      ++at;
      continue;
    }
    ASSERT_LE(at + 4, scenery.size()) << "record cut short at " << at;
    const int type = scenery[at], a = scenery[at + 1] - '0', b = scenery[at + 2] - '0',
              c = scenery[at + 3] - '0';
    ASSERT_TRUE(type == '0' || type == '1') << "record type at " << at;
    if (type == '1')
      EXPECT_TRUE(a >= 0 && a <= 14 && b >= 0 && b <= 12 && c >= 0 && c <= 34)
          << "cell record at " << at;
    else EXPECT_TRUE(a >= 0 && a <= 34) << "overlay record at " << at;
    at += 4;
  }

  const Bytes tune = ReadBytes(Frost / "Blastgrid.mid");
  ASSERT_GE(tune.size(), 14u);
  EXPECT_EQ(std::string(tune.begin(), tune.begin() + 4), "MThd");
  EXPECT_NE(tune, ReadBytes(fs::path(BG_GAME_DIR) / "Blastgrid.mid"));
}

TEST(ThemeTool, SecondRunWritesTheSameThemeAndIcon) {
  if (!fs::exists(Tool)) GTEST_SKIP() << "no assetgen at " << Tool;
  const fs::path out = ScratchDir("theme_rerun");
  ASSERT_EQ(RunTool("--theme " + Data + " " + Data + "/themes/frost " + out.string()), 0);
  for (const char* name : {"Blastgrid.bmp", "Blastgrid.scn", "Blastgrid.mid"})
    EXPECT_TRUE(ReadBytes(out / name) == ReadBytes(Frost / name)) << name;
  ASSERT_EQ(RunTool("--icon " + Data + " " + (out / "icon.png").string()), 0);
  const Bytes icon = ReadBytes(out / "icon.png");
  ASSERT_GE(icon.size(), 24u);
  EXPECT_EQ(icon[1], 'P');
  EXPECT_EQ(icon[16] << 24 | icon[17] << 16 | icon[18] << 8 | icon[19], 48);  // IHDR width
  fs::remove_all(out);
}

TEST(ThemeTool, RefusesPalettesThatBreakTransparencyOrPlayerColours) {
  if (!fs::exists(Tool)) GTEST_SKIP() << "no assetgen at " << Tool;
  struct Case {
    const char* Palette;
    int Status;
  } cases[] = {
      {"a 10 20 30\n", 0},     // a wall colour may change
      {"W 10 20 30\n", 1},     // a body colour may not
      {". 0 0 0\n", 1},        // nor the colour key
      {"a 255 198 255\n", 1},  // no colour may become the key...
      {"a 140 107 239\n", 1},  // ...or a body colour
      {"% 1 2 3\n", 1},        // a colour the game does not have
  };
  const fs::path theme = ScratchDir("theme_palette");
  const fs::path out = ScratchDir("theme_palette_out");
  for (const Case& c : cases) {
    std::ofstream(theme / "palette.txt") << c.Palette;
    EXPECT_EQ(RunTool("--theme " + Data + " " + theme.string() + " " + out.string()), c.Status)
        << c.Palette;
  }
  EXPECT_EQ(RunTool("--theme " + Data + " " + (theme / "missing").string() + " " + out.string()),
            1);
  fs::remove_all(theme);
  fs::remove_all(out);
}

}  // namespace
