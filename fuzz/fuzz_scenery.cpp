// Fuzz target: the scenery reader on arbitrary files, with the game's own
// 58-high sprite sheet so the scenery images exist.
//
// The input is the scenery file itself. A byte that is no record type where
// one is expected ends the client with -800, and libFuzzer would count that
// exit as a crash; so before writing the file every such byte is turned into
// "0" or "1" (by its lowest bit), by the same walk the reader makes. The exit
// itself is covered by the scenery tests.
//
// Checked, against an independent reading of the same bytes: every
// CellOverride entry (0..34 or 127, the last valid record for a cell wins),
// that the overlay exists exactly when a valid overlay record was read, with
// the arena's size and the colour key, and that all 35 images were cut.
#include <SDL.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/assets/scenery.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_sdl.h"

namespace {

bg::Assets TheAssets;
SDL_Surface* Sheet = nullptr;
std::string SheetPath;  // never opened; the scenery file sits next to it
std::string SceneryPath;

struct Expected {
  std::uint8_t Override[15][13];
  bool Overlay = false;
};

bool IsType(std::uint8_t b) { return b == '0' || b == '1'; }

// Rewrites stray type bytes and reads the result the way the client does.
Expected RepairAndRead(std::vector<std::uint8_t>& bytes) {
  Expected e;
  std::memset(e.Override, bg::NoOverride, sizeof e.Override);
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint8_t& type = bytes[i];
    if (type == 255) break;
    if (type == '\n' || type == '\r') {
      ++i;
      continue;
    }
    if (!IsType(type)) type = (type & 1) ? '1' : '0';
    if (bytes.size() - i < 4) break;  // cut short by the end: dropped
    const int a = bytes[i + 1] - '0', b = bytes[i + 2] - '0', c = bytes[i + 3] - '0';
    if (type == '0') {
      if (a >= 0 && a < bg::SceneryCount) e.Overlay = true;
    } else if (a >= 0 && a < 15 && b >= 0 && b < 13 &&
               ((c >= 0 && c < bg::SceneryCount) || c == bg::NoOverride)) {
      e.Override[a][b] = static_cast<std::uint8_t>(c);
    }
    i += 4;
  }
  return e;
}

void RemoveFiles() {
  std::remove(SceneryPath.c_str());
  const std::string dir = SceneryPath.substr(0, SceneryPath.rfind('/'));
  rmdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  bgfuzz::OpenDummyVideo();
  Sheet = SDL_LoadBMP(BG_GAME_DIR "/Blastgrid.bmp");
  if (Sheet == nullptr || Sheet->h != 58) {
    std::fprintf(stderr, "the fuzzer needs the generated sheet " BG_GAME_DIR "/Blastgrid.bmp\n");
    std::abort();
  }
  char dir[] = "/tmp/bg_fuzz_scenery.XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  SheetPath = std::string(dir) + "/Fuzz.bmp";
  SceneryPath = std::string(dir) + "/Fuzz.scn";
  std::atexit(RemoveFiles);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  const Expected expected = RepairAndRead(bytes);
  std::FILE* file = std::fopen(SceneryPath.c_str(), "wb");
  FUZZ_CHECK(file != nullptr, "cannot write %s", SceneryPath.c_str());
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);

  bg::LoadScenery(TheAssets, Sheet, SheetPath.c_str());

  FUZZ_CHECK(TheAssets.HasScenery, "a 58-high sheet gave no scenery images");
  for (int n = 0; n < bg::SceneryCount; ++n)
    FUZZ_CHECK(TheAssets.SceneryImages[n] != nullptr && TheAssets.SceneryImages[n]->w == 16 &&
                   TheAssets.SceneryImages[n]->h == 16,
               "scenery image %d missing or misshapen", n);
  for (int c = 0; c < 15; ++c)
    for (int r = 0; r < 13; ++r) {
      const int v = TheAssets.CellOverride[c][r];
      FUZZ_CHECK(v < bg::SceneryCount || v == bg::NoOverride, "CellOverride[%d][%d] = %d", c, r, v);
      FUZZ_CHECK(v == expected.Override[c][r], "CellOverride[%d][%d] = %d, expected %d", c, r, v,
                 expected.Override[c][r]);
      SDL_Surface* sprite = bg::CellSprite(TheAssets, 12, c, r);
      FUZZ_CHECK(v == bg::NoOverride || sprite == TheAssets.SceneryImages[v],
                 "cell (%d, %d) does not show its override", c, r);
    }
  SDL_Surface* overlay = TheAssets.OverlaySurface;
  FUZZ_CHECK((overlay != nullptr) == expected.Overlay, "overlay %s, expected %s",
             overlay ? "made" : "missing", expected.Overlay ? "one" : "none");
  if (overlay != nullptr)
    FUZZ_CHECK(overlay->w == 240 && overlay->h == 208 && (overlay->flags & SDL_SRCCOLORKEY),
               "overlay of %d x %d, key %d", overlay->w, overlay->h,
               (overlay->flags & SDL_SRCCOLORKEY) != 0);
  return 0;
}
