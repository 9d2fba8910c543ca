// Fuzz target: the client's record reading and drawing. The game's own
// sheet, font and scenery are loaded once through LoadAssets (dummy video
// driver, 32-bit mode); every input then starts from a freshly set-up frame.
//
// Input layout: datagrams, each a length byte (mod 65, so lengths past 48
// occur) and that many bytes (fewer if the input ends). Each is applied with
// ApplyRecords and followed by ComposeFrame, as the receive loop does; a
// datagram the client would end on (a bad record type) ends the input.
//
// The ping meter takes the same datagrams: each input step is a send, each
// StatusReply among them a reply, and the figure, when shown, is drawn.
//
// Checked, against an independent walk of the same bytes: the reader's
// verdict, every figure's position and frame after it, and the sound cues.
// Each datagram lies on the heap in exactly its own length, so ASan catches
// a read past what arrived.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/assets/sprites.h"
#include "client/ping.h"
#include "client/render.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_sdl.h"
#include "fuzz/record_model.h"
#include "protocol/protocol.h"

namespace {

using namespace bg;

Assets TheAssets;
RenderState TheTargets;  // the frame and arena surfaces, made once

class CountingCues final : public AudioCues {
 public:
  int Effects[4] = {};
  int Music = 0;
  void PlayEffect(int sound) override {
    FUZZ_CHECK(sound >= 0 && sound <= 3, "sound effect %d", sound);
    ++Effects[sound];
  }
  void RestartMusic() override { ++Music; }
};

struct Model {
  PlayerView Views[SlotCount];
  int Effects[4] = {};
  int Music = 0;
};

// The record walk as the protocol defines it, bounded by what arrived and
// by 48 bytes; figures, sounds and music applied as the client applies them.
ReadResult Walk(Model& m, const std::uint8_t* d, std::size_t len, bool effectsOn, bool musicOn) {
  if (len > MaxDatagram) len = MaxDatagram;
  std::size_t pos = 0;
  while (pos < len) {
    const std::uint8_t type = d[pos];
    const std::size_t left = len - pos;
    if (type == RecEnd) return ReadResult::Done;
    const std::size_t n = bgfuzz::ModelRecordLength(d + pos, left);
    if (n == 0) return ReadResult::BadType;
    if (n > left) return ReadResult::Truncated;
    const std::uint8_t* r = d + pos;
    if (type == RecPlayer && r[1] < SlotCount) {
      PlayerView& v = m.Views[r[1]];
      v.X = r[2];
      v.DrawRow = r[3] + BarHeight;
      if (r[4] < FigureFrames) v.Frame = static_cast<std::int8_t>(r[4]);
    } else if (type == RecSound && effectsOn && r[1] <= 3) {
      ++m.Effects[r[1]];
    } else if (type == RecMusic && musicOn) {
      ++m.Music;
    }
    pos += n;
  }
  return ReadResult::Truncated;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  bgfuzz::OpenDummyVideo();
  const char* sheet = BG_GAME_DIR "/Blastgrid.bmp";
  CreateRenderTargets(TheTargets);
  LoadAssets(TheAssets, sheet, BG_GAME_DIR "/Arial_10.bmp", sheet);
  if (TheAssets.OverlaySurface == nullptr)
    std::fprintf(stderr, "note: no scenery overlay in " BG_GAME_DIR "\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bgfuzz::InputReader in(data, size);
  RenderState state;
  state.FrameSurface = TheTargets.FrameSurface;
  state.ArenaSurface = TheTargets.ArenaSurface;
  state.SoundEffectsOn = (size & 1) == 0;
  state.MusicOn = (size & 2) == 0;
  // Messages on: hostile text records reach the message lines and the font.
  state.MessagesOn = (size & 4) == 0;
  SetUpFrame(state, TheAssets);
  Model model;
  for (int s = 0; s < SlotCount; ++s) model.Views[s] = state.Views[s];
  CountingCues cues;
  Uint32 now = 0;
  PingMeter ping;

  while (!in.Done()) {
    const std::size_t want = in.Byte() % 65;
    std::uint8_t bytes[64];
    const std::size_t len = in.Take(bytes, want);
    std::unique_ptr<std::uint8_t[]> datagram(new std::uint8_t[len ? len : 1]);
    std::memcpy(datagram.get(), bytes, len);

    const ReadResult expected =
        Walk(model, datagram.get(), len, state.SoundEffectsOn, state.MusicOn);
    const ReadResult got = ApplyRecords(state, TheAssets, datagram.get(), len, &cues);
    FUZZ_CHECK(got == expected, "reader says %d, the protocol says %d", static_cast<int>(got),
               static_cast<int>(expected));
    for (int s = 0; s < SlotCount; ++s) {
      const PlayerView& v = state.Views[s];
      const PlayerView& w = model.Views[s];
      FUZZ_CHECK(v.X == w.X && v.DrawRow == w.DrawRow && v.Frame == w.Frame,
                 "slot %d figure (%d, %d, %d), expected (%d, %d, %d)", s, v.X, v.DrawRow, v.Frame,
                 w.X, w.DrawRow, w.Frame);
      FUZZ_CHECK(v.X >= 0 && v.X <= 255 && v.DrawRow >= BarHeight && v.DrawRow <= 255 + BarHeight &&
                     v.Frame >= 0 && v.Frame < FigureFrames,
                 "slot %d figure out of range", s);
    }
    FUZZ_CHECK(std::memcmp(cues.Effects, model.Effects, sizeof cues.Effects) == 0 &&
                   cues.Music == model.Music,
               "sound cues differ from the records");
    if (got == ReadResult::BadType) break;       // the client ends here with -101
    ExpireMessages(state.Messages, now += 700);  // lines come and go over the datagrams
    ping.NoteSend(now - 650);
    const bool reply = len == StatusReplySize && datagram[0] == RecScore &&
                       datagram[1] == SlotClock && datagram[StatusReplySize - 1] == RecEnd;
    FUZZ_CHECK(IsStatusReply(datagram.get(), len) == reply, "StatusReply not told apart");
    if (reply) ping.NoteReply(now);
    const PingFigure figure = ping.Figure(now);
    FUZZ_CHECK(figure.RoundTripMs >= 0 && figure.LossPercent >= 0 && figure.LossPercent <= 100,
               "ping figure %d ms, %d%% lost", figure.RoundTripMs, figure.LossPercent);
    state.PingLine = PingShown(figure, (size & 8) == 0) ? FormatPing(figure) : "";
    FUZZ_CHECK(state.Messages.Count >= 0 && state.Messages.Count <= MessageLines,
               "%d message lines", state.Messages.Count);
    ComposeFrame(state, TheAssets);

    int order[SlotCount];
    const int visible = BuildDrawOrder(state, order);
    int seen = 0;
    for (int i = 0; i < SlotCount; ++i) {
      seen |= 1 << order[i];
      if (i > 0)
        FUZZ_CHECK(state.Views[order[i - 1]].DrawRow <= state.Views[order[i]].DrawRow,
                   "draw order not ascending");
      FUZZ_CHECK((i < visible) == (state.Views[order[i]].DrawRow < 255), "visibility of slot %d",
                 order[i]);
    }
    FUZZ_CHECK(seen == 0x1F, "draw order misses a slot");
  }
  return 0;
}
