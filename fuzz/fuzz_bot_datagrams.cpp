// Fuzz target: the bot's reading of what the server sends a player
// (BotBrain::HandleDatagram, through ArenaView) and the decisions taken on
// what it read (ChooseCommand), as the bot program's receive loop runs them.
//
// Input layout: one byte for the level (mod 7, the reference opponents too)
// and the bot's slot (div 7,
// mod 5), then steps, each a clock advance in milliseconds (0..255), a
// length byte (mod 65, so lengths past 48 occur) and that many bytes (fewer
// if the input ends). After every datagram the bot decides once, and every
// eighth step it also asks which slots are taken.
//
// Checked after every datagram, against an independent walk of the same
// bytes: a tile record on an inner cell with a tile the server sends shows
// in the cell; the last figure record of each slot gives its frame, and its
// place when drawn; the last score and clock records show. Always: border
// and pillars stay walls and no inner cell is one, every live bomb lies on
// an inner cell that shows a bomb and no two share one, the danger map
// holds ticks 0..FuseTicks or Never, and the command is a move or idle with
// or without the bomb bit. Each datagram lies on the heap in exactly its
// own length, so ASan catches a read past what arrived.
#include <cstdint>
#include <cstring>
#include <memory>

#include "bot/brain.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/record_model.h"
#include "protocol/protocol.h"

namespace {

using namespace bg;
using namespace bg::bot;

struct Expected {
  bool TileSet[ArenaColumns][ArenaRows] = {};
  Seen Tile[ArenaColumns][ArenaRows] = {};
  bool FigureSet[SlotCount] = {};
  int Figure[SlotCount][3] = {};
  bool ScoreSet[SlotCount] = {};
  int Score[SlotCount] = {};
  bool ClockSet = false;
  int Minutes = 0, Seconds = 0;
};

bool InnerCell(int c, int r) {
  return c >= 1 && c <= ArenaColumns - 2 && r >= 1 && r <= ArenaRows - 2 && !IsPillarCell(c, r);
}

// The records as the protocol defines them, bounded by what arrived and by
// 48 bytes; a type outside the protocol or a cut record ends the walk.
void Walk(Expected& e, const std::uint8_t* d, std::size_t len) {
  if (len > MaxDatagram) len = MaxDatagram;
  std::size_t pos = 0;
  while (pos < len) {
    const std::uint8_t type = d[pos];
    const std::size_t left = len - pos;
    const std::size_t n = bgfuzz::ModelRecordLength(d + pos, left);
    if (n == 0 || n > left) return;  // the end, a type the protocol lacks, or a cut record
    const std::uint8_t* r = d + pos;
    Seen seen;
    if (type == RecTile && r[1] < ArenaColumns && r[2] < ArenaRows && InnerCell(r[1], r[2]) &&
        SeenOfTile(r[3], seen)) {
      e.TileSet[r[1]][r[2]] = true;
      e.Tile[r[1]][r[2]] = seen;
    } else if (type == RecPlayer && r[1] < SlotCount) {
      e.FigureSet[r[1]] = true;
      e.Figure[r[1]][0] = r[2];
      e.Figure[r[1]][1] = r[3];
      e.Figure[r[1]][2] = r[4];
    } else if (type == RecScore && r[1] == SlotClock) {
      e.ClockSet = true;
      e.Minutes = r[2];
      e.Seconds = r[3];
    } else if (type == RecScore && r[1] < SlotCount) {
      e.ScoreSet[r[1]] = true;
      e.Score[r[1]] = static_cast<std::int8_t>(r[2]);
    }
    pos += n;
  }
}

void CheckRead(const BotBrain& brain, const Expected& e) {
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r)
      if (e.TileSet[c][r])
        FUZZ_CHECK(brain.CellAt(c, r) == e.Tile[c][r], "cell (%d, %d) reads %d, the tile said %d",
                   c, r, static_cast<int>(brain.CellAt(c, r)), static_cast<int>(e.Tile[c][r]));
  for (int i = 0; i < SlotCount; ++i) {
    const Figure& f = brain.FigureOf(i);
    if (e.FigureSet[i]) {
      FUZZ_CHECK(f.Frame == e.Figure[i][2], "slot %d frame %d, record %d", i, f.Frame,
                 e.Figure[i][2]);
      bool drawn = e.Figure[i][1] < 235;
      FUZZ_CHECK(f.Visible == drawn, "slot %d visible %d", i, f.Visible);
      if (drawn)
        FUZZ_CHECK(f.X == e.Figure[i][0] && f.Y == e.Figure[i][1], "slot %d at %d,%d, record %d,%d",
                   i, f.X, f.Y, e.Figure[i][0], e.Figure[i][1]);
    }
    if (e.ScoreSet[i])
      FUZZ_CHECK(brain.ScoreOf(i) == e.Score[i], "slot %d score %d, record %d", i, brain.ScoreOf(i),
                 e.Score[i]);
  }
  if (e.ClockSet)
    FUZZ_CHECK(brain.ClockMinutes() == e.Minutes && brain.ClockSeconds() == e.Seconds,
               "clock %d:%d, record %d:%d", brain.ClockMinutes(), brain.ClockSeconds(), e.Minutes,
               e.Seconds);
}

void CheckModel(const BotBrain& brain) {
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) {
      const bool wall = brain.CellAt(c, r) == Seen::Wall;
      FUZZ_CHECK(wall == !InnerCell(c, r), "cell (%d, %d) wall %d", c, r, wall);
      int ticks = brain.DangerAt(c, r);
      FUZZ_CHECK(ticks == BotBrain::Never || (ticks >= 0 && ticks <= FuseTicks),
                 "danger %d at (%d, %d)", ticks, c, r);
    }
  const BombSeen* bombs = brain.Bombs();
  for (int i = 0; i < BotBrain::MaxBombs; ++i) {
    const BombSeen& b = bombs[i];
    if (!b.Live) continue;
    FUZZ_CHECK(InnerCell(b.Column, b.Row) && brain.CellAt(b.Column, b.Row) == Seen::Bomb,
               "live bomb %d at (%d, %d)", i, b.Column, b.Row);
    FUZZ_CHECK(b.Range >= -1 && b.Range <= ArenaColumns, "bomb range %d", b.Range);
    for (int j = i + 1; j < BotBrain::MaxBombs; ++j)
      FUZZ_CHECK(!bombs[j].Live || bombs[j].Column != b.Column || bombs[j].Row != b.Row,
                 "two live bombs at (%d, %d)", b.Column, b.Row);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bgfuzz::InputReader in(data, size);
  const std::uint8_t head = in.Byte();
  BotBrain brain(head + 1u, static_cast<Level>(head % LevelCount));
  brain.Join(head / LevelCount % SlotCount);
  std::uint32_t now = 0xfffff000u + head;  // the clock wraps during long inputs
  for (int step = 0; !in.Done(); ++step) {
    now += in.Byte();
    const std::size_t len = in.Byte() % 65;
    auto datagram = std::make_unique<std::uint8_t[]>(len ? len : 1);
    const std::size_t got = in.Take(datagram.get(), len);
    Expected e;
    Walk(e, datagram.get(), got);
    brain.HandleDatagram(datagram.get(), got, now);
    CheckRead(brain, e);
    const std::uint8_t command = brain.ChooseCommand(now);
    const std::uint8_t move = command & ~BombBit;
    FUZZ_CHECK(move <= CmdLeft || move == CmdIdle, "command %d", command);
    CheckModel(brain);
    if (step % 8 == 7)
      for (int s = 0; s < SlotCount; ++s) (void)brain.View().SlotTaken(s, now);
  }
  return 0;
}
