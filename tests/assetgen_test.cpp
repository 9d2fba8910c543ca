// Checks the data files that assetgen writes into the game directory: the
// sprite sheet's layout and body colours, the font's marker row, the sound
// and music headers, the scenery records, and that a second run of the tool
// writes the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string GameFile(const char* name) { return std::string(BG_GAME_DIR) + "/" + name; }

std::uint32_t LE(const Bytes& b, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int k = size - 1; k >= 0; --k) value = value << 8 | b.at(at + static_cast<std::size_t>(k));
  return value;
}
std::uint32_t BE(const Bytes& b, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int k = 0; k < size; ++k) value = value << 8 | b.at(at + static_cast<std::size_t>(k));
  return value;
}

struct Picture {
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Pixels;  // 0xRRGGBB, top row first
  std::uint32_t At(int x, int y) const {
    return Pixels.at(static_cast<std::size_t>(y) * Width + x);
  }
};

// A 24-bit bottom-up BMP, as assetgen writes it.
Picture ReadBmp(const std::string& path) {
  Bytes b = ReadBytes(path);
  Picture picture;
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || LE(b, 28, 2) != 24 || LE(b, 30, 4) != 0) {
    ADD_FAILURE() << path << " is not an uncompressed 24-bit BMP";
    return picture;
  }
  picture.Width = static_cast<int>(LE(b, 18, 4));
  picture.Height = static_cast<int>(LE(b, 22, 4));
  const std::size_t offset = LE(b, 10, 4),
                    rowBytes = (static_cast<std::size_t>(picture.Width) * 3 + 3) & ~std::size_t{3};
  for (int y = 0; y < picture.Height; ++y) {
    std::size_t row = offset + rowBytes * static_cast<std::size_t>(picture.Height - 1 - y);
    for (int x = 0; x < picture.Width; ++x) {
      std::size_t p = row + 3 * static_cast<std::size_t>(x);
      picture.Pixels.push_back(b.at(p + 2) << 16 | b.at(p + 1) << 8 | b.at(p));
    }
  }
  return picture;
}

constexpr std::uint32_t ColourKey = 0xFFC6FF;
constexpr std::uint32_t Magenta = 0xFF00FF;
constexpr std::uint32_t BodyColours[4] = {0xFFF7E7, 0x9CBDAD, 0x8C6BEF, 0x5A31B5};

bool IsBody(std::uint32_t colour) {
  for (std::uint32_t body : BodyColours) {
    if (colour == body) return true;
  }
  return false;
}

TEST(AssetgenSheet, LayoutGapsAndBodyColours) {
  Picture sheet = ReadBmp(GameFile("Blastgrid.bmp"));
  ASSERT_EQ(sheet.Width, 594);
  ASSERT_EQ(sheet.Height, 58);
  // Gap rows, gap columns between cells, and the unused end of the figures row.
  for (int x = 0; x < 594; ++x) {
    EXPECT_EQ(sheet.At(x, 24), ColourKey) << x;
    EXPECT_EQ(sheet.At(x, 41), ColourKey) << x;
  }
  for (int y = 0; y < 24; ++y) {
    for (int n = 0; n < 24; ++n) EXPECT_EQ(sheet.At(19 * n + 18, y), ColourKey) << n;
    for (int x = 455; x < 594; ++x) EXPECT_EQ(sheet.At(x, y), ColourKey) << x;
  }
  for (int y = 25; y < 58; ++y) {
    if (y == 41) continue;
    for (int n = 0; n < 34; ++n) EXPECT_EQ(sheet.At(17 * n + 16, y), ColourKey) << n;
  }
  // Every body colour shows in slot 0's standing figure; none lies outside the figures.
  for (std::uint32_t body : BodyColours) {
    bool found = false;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 18; ++x) found = found || sheet.At(x, y) == body;
    }
    EXPECT_TRUE(found) << std::hex << body;
  }
  for (int y = 24; y < 58; ++y) {
    for (int x = 0; x < 594; ++x) EXPECT_FALSE(IsBody(sheet.At(x, y))) << x << "," << y;
  }
  // Tiles the server sends are opaque, so that each one covers the one before.
  for (int n = 3; n < 35; ++n) {
    for (int y = 25; y < 41; ++y) {
      for (int x = 17 * n; x < 17 * n + 16; ++x)
        ASSERT_NE(sheet.At(x, y), ColourKey) << "tile " << n;
    }
  }
}

TEST(AssetgenFont, MarkerRunsHeightAndBackground) {
  Picture font = ReadBmp(GameFile("Arial_10.bmp"));
  ASSERT_EQ(font.Height, 11);  // the marker row and ten rows in the status bar's 10-pixel slots
  std::vector<int> runs;       // run starts
  for (int x = 0; x < font.Width; ++x) {
    if (font.At(x, 0) == Magenta && (x == 0 || font.At(x - 1, 0) != Magenta)) runs.push_back(x);
    if (font.At(x, 0) == Magenta) {
      EXPECT_TRUE(x + 1 == font.Width || font.At(x + 1, 0) != Magenta) << "runs are one pixel wide";
    }
  }
  ASSERT_EQ(runs.size(), 95u);  // 94 glyphs, '!' to '~'
  const std::uint32_t background = font.At(0, font.Height - 1);
  EXPECT_NE(background, Magenta);
  // Below the markers there is no magenta, and every glyph has ink; the
  // columns the drawer takes from the runs' halves hold only background.
  for (std::size_t g = 0; g + 1 < runs.size(); ++g) {
    int ink = 0;
    for (int y = 1; y < font.Height; ++y) {
      EXPECT_EQ(font.At(runs[g], y), background) << "glyph " << g;
      for (int x = runs[g] + 1; x < runs[g + 1]; ++x) {
        EXPECT_NE(font.At(x, y), Magenta);
        ink += font.At(x, y) != background;
      }
    }
    EXPECT_GT(ink, 0) << "glyph " << g;
  }
  // Digits share one width, so that the clock and the scores do not jitter.
  const int zeroWidth = runs['0' - 33 + 1] - runs['0' - 33];
  for (char digit = '1'; digit <= '9'; ++digit) {
    EXPECT_EQ(
        runs[static_cast<std::size_t>(digit - 33 + 1)] - runs[static_cast<std::size_t>(digit - 33)],
        zeroWidth);
  }
}

TEST(AssetgenSound, WaveHeaders) {
  for (const char* name :
       {"Blastgrid0.wav", "Blastgrid1.wav", "Blastgrid2.wav", "Blastgrid3.wav"}) {
    SCOPED_TRACE(name);
    Bytes b = ReadBytes(GameFile(name));
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(LE(b, 4, 4), b.size() - 8);
    EXPECT_EQ(LE(b, 20, 2), 1u);      // PCM
    EXPECT_EQ(LE(b, 24, 4), 44100u);  // samples per second
    EXPECT_EQ(LE(b, 34, 2), 16u);     // bits per sample
    const std::uint32_t channels = LE(b, 22, 2);
    EXPECT_TRUE(channels == 1 || channels == 2);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    const std::uint32_t data = LE(b, 40, 4);
    EXPECT_EQ(data, b.size() - 44);
    EXPECT_GT(data, 0u);
    EXPECT_LT(data / (2 * channels), 44100u * 3 / 2);  // short: under 1.5 seconds
  }
}

TEST(AssetgenMusic, StandardMidiFile) {
  Bytes b = ReadBytes(GameFile("Blastgrid.mid"));
  ASSERT_GE(b.size(), 14u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MThd");
  EXPECT_EQ(BE(b, 4, 4), 6u);
  EXPECT_LE(BE(b, 8, 2), 1u);
  const std::uint32_t tracks = BE(b, 10, 2);
  EXPECT_GE(tracks, 2u);
  EXPECT_GT(BE(b, 12, 2), 0u);
  EXPECT_EQ(BE(b, 12, 2) & 0x8000, 0u);  // ticks per quarter note
  // The chunks add up to the file, and each track ends with its end event.
  std::size_t at = 14;
  std::uint32_t found = 0;
  while (at + 8 <= b.size()) {
    ASSERT_EQ(std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4),
              "MTrk");
    std::size_t length = BE(b, at + 4, 4);
    ASSERT_LE(at + 8 + length, b.size());
    EXPECT_EQ(BE(b, at + 8 + length - 3, 3), 0xFF2F00u);
    at += 8 + length;
    ++found;
  }
  EXPECT_EQ(at, b.size());
  EXPECT_EQ(found, tracks);
}

TEST(AssetgenScenery, RecordsAreWellFormedAndLeaveThePlayAreaOpen) {
  Bytes b = ReadBytes(GameFile("Blastgrid.scn"));
  ASSERT_FALSE(b.empty());
  int records = 0;
  std::size_t at = 0;
  while (at < b.size()) {
    if (b[at] == '\n' || b[at] == '\r') {
      ++at;
      continue;
    }
    ASSERT_LE(at + 4, b.size()) << "record cut short";
    const int type = b[at], f1 = b[at + 1] - '0', f2 = b[at + 2] - '0', f3 = b[at + 3] - '0';
    ASSERT_TRUE(type == '0' || type == '1') << "record type at " << at;
    if (type == '1') {  // cell: column, row, image; only border cells change
      EXPECT_TRUE(f1 >= 0 && f1 <= 14 && f2 >= 0 && f2 <= 12 && f3 >= 0 && f3 <= 34) << at;
      EXPECT_TRUE(f1 == 0 || f1 == 14 || f2 == 0 || f2 == 12) << "inner cell " << f1 << "," << f2;
    } else {  // overlay: image, x and y in cells; never over the arena's inner cells or the top
              // wall
      EXPECT_TRUE(f1 >= 0 && f1 <= 34) << at;
      EXPECT_TRUE(f2 == 0 || f2 == 14 || f3 == 12) << "overlay at " << f2 << "," << f3;
      EXPECT_TRUE(f3 >= 1 && f3 <= 12) << "overlay at " << f2 << "," << f3;
    }
    at += 4;
    ++records;
  }
  EXPECT_GT(records, 0);
}

// The instruments beside each tune: a RIFF sfbk file whose chunks add up,
// whose lists hold whole records ending in their terminal ones, and whose
// indices stay inside the lists and samples inside the sample data.
TEST(AssetgenSoundFont, ChunksRecordsAndIndicesHold) {
  for (const char* name : {"Blastgrid.sf2", "themes/frost/Blastgrid.sf2"}) {
    SCOPED_TRACE(name);
    Bytes b = ReadBytes(GameFile(name));
    ASSERT_GE(b.size(), 12u);
    ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    ASSERT_EQ(LE(b, 4, 4) + 8, b.size());
    ASSERT_EQ(std::string(b.begin() + 8, b.begin() + 12), "sfbk");
    // Top level: three lists in order; inside each, chunks by name.
    std::map<std::string, std::pair<std::size_t, std::size_t>> chunks;  // name: offset, size
    std::vector<std::string> lists;
    for (std::size_t at = 12; at < b.size();) {
      ASSERT_LE(at + 12, b.size());
      ASSERT_EQ(
          std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4),
          "LIST");
      const std::size_t end = at + 8 + LE(b, at + 4, 4);
      ASSERT_LE(end, b.size());
      lists.emplace_back(b.begin() + static_cast<long>(at) + 8,
                         b.begin() + static_cast<long>(at) + 12);
      for (std::size_t c = at + 12; c < end;) {
        ASSERT_LE(c + 8, end);
        const std::size_t size = LE(b, c + 4, 4);
        ASSERT_LE(c + 8 + size, end);
        chunks[std::string(b.begin() + static_cast<long>(c),
                           b.begin() + static_cast<long>(c) + 4)] = {c + 8, size};
        c += 8 + size + size % 2;
      }
      at = end;
    }
    EXPECT_EQ(lists, (std::vector<std::string>{"INFO", "sdta", "pdta"}));
    ASSERT_TRUE(chunks.count("ifil"));
    EXPECT_EQ(LE(b, chunks["ifil"].first, 2), 2u);
    const std::map<std::string, std::size_t> recordSizes = {
        {"phdr", 38}, {"pbag", 4},  {"pmod", 10}, {"pgen", 4}, {"inst", 22},
        {"ibag", 4},  {"imod", 10}, {"igen", 4},  {"shdr", 46}};
    std::map<std::string, std::size_t> count;
    for (const auto& [id, size] : recordSizes) {
      ASSERT_TRUE(chunks.count(id)) << id;
      ASSERT_EQ(chunks[id].second % size, 0u) << id;
      count[id] = chunks[id].second / size;
      ASSERT_GE(count[id], 1u) << id;  // at least the terminal record
    }
    auto record = [&](const char* id, std::size_t i) {
      return chunks[id].first + i * recordSizes.at(id);
    };
    const std::size_t presets = count["phdr"] - 1, instruments = count["inst"] - 1,
                      samples = count["shdr"] - 1;
    ASSERT_GE(presets, 2u);
    EXPECT_EQ(LE(b, record("phdr", presets) + 24, 2), count["pbag"] - 1);
    EXPECT_EQ(LE(b, record("inst", instruments) + 20, 2), count["ibag"] - 1);
    EXPECT_EQ(LE(b, record("pbag", count["pbag"] - 1), 2), count["pgen"] - 1);
    EXPECT_EQ(LE(b, record("ibag", count["ibag"] - 1), 2), count["igen"] - 1);
    bool drumKit = false;
    for (std::size_t p = 0; p < presets; ++p) drumKit |= LE(b, record("phdr", p) + 22, 2) == 128;
    EXPECT_TRUE(drumKit);
    // Every preset zone names an instrument (its last generator); every
    // instrument zone ends with its sample.
    for (std::size_t g = 0; g + 1 < count["pgen"]; ++g) {
      if (LE(b, record("pgen", g), 2) == 41) {
        EXPECT_LT(LE(b, record("pgen", g) + 2, 2), instruments);
      }
    }
    for (std::size_t z = 0; z + 1 < count["ibag"]; ++z) {
      const std::size_t last = LE(b, record("ibag", z + 1), 2) - 1;
      ASSERT_EQ(LE(b, record("igen", last), 2), 53u) << "zone " << z;
      EXPECT_LT(LE(b, record("igen", last) + 2, 2), samples);
    }
    const std::size_t points = chunks["smpl"].second / 2;
    for (std::size_t i = 0; i < samples; ++i) {
      const std::size_t at = record("shdr", i);
      const std::uint32_t start = LE(b, at + 20, 4), end = LE(b, at + 24, 4);
      const std::uint32_t loopStart = LE(b, at + 28, 4), loopEnd = LE(b, at + 32, 4);
      EXPECT_TRUE(start < end && end + 46 <= points) << i;
      EXPECT_TRUE(start <= loopStart && loopStart < loopEnd && loopEnd <= end) << i;
      EXPECT_EQ(LE(b, at + 36, 4), 44100u);
    }
  }
}

TEST(AssetgenTool, SecondRunWritesTheSameBytes) {
  const std::filesystem::path tool =
      std::filesystem::path(BG_GAME_DIR) / ".." / "tools" / "assetgen" / "assetgen";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "no assetgen at " << tool;
  const std::filesystem::path out = std::filesystem::path(BG_TEST_TMP) / "assetgen_rerun";
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  const std::string command = tool.string() + " " + BG_SOURCE_DIR + "/data " + out.string() + " " +
                              (out / "preview.png").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name :
       {"Blastgrid.bmp", "Arial_10.bmp", "Blastgrid.scn", "Blastgrid0.wav", "Blastgrid1.wav",
        "Blastgrid2.wav", "Blastgrid3.wav", "Blastgrid.mid", "Blastgrid.sf2"}) {
    EXPECT_TRUE(ReadBytes((out / name).string()) == ReadBytes(GameFile(name))) << name;
  }
  std::filesystem::remove_all(out);
}

}  // namespace
