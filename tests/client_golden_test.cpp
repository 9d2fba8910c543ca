// Golden frames: recorded record datagrams replayed through the client's
// record reader and compositor with the build's own sheet, font and scenery
// (dummy video driver). Every datagram's frame is compared by checksum, a few
// by every pixel, so that reshaping the client's code cannot change a pixel
// unnoticed. How to record them again: tests/data/golden/client/README.md.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/render.h"
#include "tests/client_asset_fixtures.h"

using namespace bg;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string GoldenDir = std::string(BG_SOURCE_DIR) + "/tests/data/golden/client/";

struct GoldenCase {
  const char* Name;       // names the .frames file and the whole frames
  const char* Datagrams;  // the recorded input
  const char* Theme;      // a theme directory under the game directory, or ""
  int WholeFrame;         // the datagram (counted from 0) whose frame is kept whole, -1 none
};

constexpr GoldenCase Cases[] = {
    {"match", "match.datagrams", "", 120},
    {"match-frost", "match.datagrams", "themes/frost", -1},
    {"records", "records.datagrams", "", 8},
    {"records-frost", "records.datagrams", "themes/frost", -1},
};

bool Updating() {
  const char* update = std::getenv("BG_GOLDEN_UPDATE");
  return update != nullptr && *update != '\0' && *update != '0';
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// One datagram a line in hex, "-" for an empty one; '#' starts a comment.
// The JoinReply (4, slot) that opens a recording is read before the receive
// loop and is left out here.
std::vector<Bytes> ReadDatagrams(const std::string& path) {
  std::vector<Bytes> datagrams;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string hex;
    if (!(words >> hex)) continue;
    if (hex == "-") datagrams.emplace_back();
    else if (hex.size() == 4 && hex.starts_with("04")) continue;
    else datagrams.push_back(FromHex(hex));
  }
  return datagrams;
}

// The frame as RGB bytes, row by row, whatever the surface's layout.
Bytes FrameRgb(SDL_Surface* frame) {
  Bytes rgb;
  rgb.reserve(static_cast<std::size_t>(frame->w) * static_cast<std::size_t>(frame->h) * 3);
  for (int y = 0; y < frame->h; ++y)
    for (int x = 0; x < frame->w; ++x) {
      const bgtest::Rgba c = bgtest::At(frame, x, y);
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(c.R), static_cast<std::uint8_t>(c.G),
                             static_cast<std::uint8_t>(c.B)});
    }
  return rgb;
}

std::string Checksum(const Bytes& bytes) {
  std::uint64_t h = 14695981039346656037ull;  // 64-bit FNV-1a
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Records the cues in the order they come.
struct CueLog : AudioCues {
  std::string Text;
  void PlayEffect(int sound) override { Text += "e" + std::to_string(sound); }
  void RestartMusic() override { Text += "m"; }
};

char ResultLetter(ReadResult r) {
  return r == ReadResult::Done ? 'D' : r == ReadResult::BadType ? 'B' : 'T';
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Ppm(const Bytes& rgb, int w, int h) {
  return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
         std::string(rgb.begin(), rgb.end());
}

class GoldenFrames : public bgtest::VideoTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenFrames, ReplayGivesTheRecordedFrames) {
  const GoldenCase& c = GetParam();
  const std::string game = BG_GAME_DIR;
  const std::string sheet =
      game + "/" + (*c.Theme != '\0' ? std::string(c.Theme) + "/" : "") + "Blastgrid.bmp";
  ASSERT_TRUE(std::ifstream(sheet).good()) << "no " << sheet << ": build bg_assets first";
  LoadAssets(assets_, sheet.c_str(), (game + "/Arial_10.bmp").c_str(),
             (game + "/Blastgrid.bmp").c_str());

  const std::vector<Bytes> datagrams = ReadDatagrams(GoldenDir + c.Datagrams);
  ASSERT_FALSE(datagrams.empty());
  RenderState state;
  CreateRenderTargets(state);
  state.SoundEffectsOn = true;
  state.MusicOn = true;
  SetUpFrame(state, assets_);

  std::string lines = "# checksum of the frame, how the reading ended, the cues\n";
  lines += Checksum(FrameRgb(state.FrameSurface)) + " - -\n";
  std::string whole;
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    CueLog cues;
    const ReadResult r =
        ApplyRecords(state, assets_, datagrams[i].data(), datagrams[i].size(), &cues);
    // A bad type ends the process before the frame is composed.
    if (r != ReadResult::BadType) ComposeFrame(state, assets_);
    const Bytes rgb = FrameRgb(state.FrameSurface);
    lines +=
        Checksum(rgb) + " " + ResultLetter(r) + " " + (cues.Text.empty() ? "-" : cues.Text) + "\n";
    if (static_cast<int>(i) == c.WholeFrame)
      whole = Ppm(rgb, state.FrameSurface->w, state.FrameSurface->h);
  }
  FreeRenderTargets(state);

  const std::string framesPath = GoldenDir + c.Name + ".frames";
  const std::string wholePath = GoldenDir + c.Name + ".ppm";
  if (Updating()) {
    WriteBytes(framesPath, lines);
    if (!whole.empty()) WriteBytes(wholePath, whole);
    GTEST_SKIP() << "recorded " << framesPath;
  }
  if (!whole.empty()) {
    const std::string expected = ReadFile(wholePath);
    if (expected != whole) WriteBytes(Path(std::string(c.Name) + ".actual.ppm"), whole);
    EXPECT_TRUE(expected == whole)
        << "whole frame " << c.WholeFrame << " differs from " << wholePath;
  }
  std::istringstream expected(ReadFile(framesPath)), actual(lines);
  std::string want, got;
  for (int line = 1; std::getline(expected, want); ++line) {
    ASSERT_TRUE(std::getline(actual, got)) << "fewer frames than recorded";
    // Line 3 holds the frame after datagram 0.
    ASSERT_EQ(got, want) << framesPath << ":" << line << " (datagram " << line - 3 << ")";
  }
  EXPECT_FALSE(std::getline(actual, got)) << "more frames than recorded";
}

INSTANTIATE_TEST_SUITE_P(Recorded, GoldenFrames, ::testing::ValuesIn(Cases), [](const auto& test) {
  std::string name = test.param.Name;
  for (char& ch : name)
    if (ch == '-') ch = '_';
  return name;
});

}  // namespace
