// Fuzz target: the server core fed a sequence of datagrams from seven
// sources with an advancing clock. After every datagram the whole game state
// is checked, and every datagram the server sends is checked on its way out.
//
// Input layout
//   header  4 bytes: flags (bit 0 eternal, bits 1..3 StartSpeed 0..7,
//           bit 4 repair),
//           match time (0: 300 s, else that many seconds), clock start
//           (high byte of the first reading), random seed
//   steps   repeated until the input ends:
//           selector  bits 0..2 source (mod 7); bit 3: put the slot this
//                     source holds into byte 1; bits 4..6: send it
//                     1 << n times (1..64)
//           advance   milliseconds added to the clock before each send
//           length    payload length, mod 64 (lengths past 48 are handed
//                     over too: the core must look at no more than 48)
//           payload   that many bytes (fewer if the input ends)
//
// A shutdown (HandleDatagram false) starts a fresh core, as a new server
// process would. With BLASTGRID_FUZZ_TRACE set in the environment, every
// console line and every datagram sent is printed: run the target on one
// input to see what it plays.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core.h"
#include "effects.h"
#include "fuzz_check.h"
#include "protocol.h"

namespace {

using namespace bg;

constexpr int SourceCount = 7;
constexpr std::uint32_t Address(int a, int b, int c, int d) {
  // Network byte order, as the socket shell hands it over (little-endian host).
  return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b) << 8 |
         static_cast<std::uint32_t>(c) << 16 | static_cast<std::uint32_t>(d) << 24;
}
// Five players, one sharing player 0's address from another port, and one at
// the top of both ranges.
const Endpoint Sources[SourceCount] = {
    {Address(10, 0, 0, 1), 1034}, {Address(10, 0, 0, 2), 1034}, {Address(10, 0, 0, 3), 1034},
    {Address(10, 0, 0, 4), 1034}, {Address(10, 0, 0, 5), 1034}, {Address(10, 0, 0, 1), 1035},
    {0xFFFFFFFFu, 65535},
};
constexpr int MaxSendsPerInput = 20000;
const bool Trace = std::getenv("BLASTGRID_FUZZ_TRACE") != nullptr;

// A deterministic generator over the whole int range, negatives included:
// the core must cope with any int its RandomSource returns.
class FuzzRandom final : public RandomSource {
 public:
  explicit FuzzRandom(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  int Rand() override {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<int>(static_cast<std::uint32_t>(state_ >> 16));
  }

 private:
  std::uint64_t state_;
};

bool KnownSource(const Endpoint& to) {
  for (const Endpoint& e : Sources)
    if (e == to) return true;
  return false;
}

// One record of a server datagram, fields within what the server produces.
void CheckRecord(const std::uint8_t* r, std::size_t n) {
  switch (r[0]) {
    case RecPlayer:
      FUZZ_CHECK(r[1] < SlotCount && r[4] <= 36, "RecPlayer slot %d frame %d", r[1], r[4]);
      break;
    case RecTile:
      FUZZ_CHECK(r[1] >= 1 && r[1] <= 13 && r[2] >= 1 && r[2] <= 11,
                 "RecTile outside the inner cells: (%d, %d)", r[1], r[2]);
      FUZZ_CHECK(r[3] >= 3 && r[3] <= 58, "RecTile index %d", r[3]);
      break;
    case RecText:
      FUZZ_CHECK(r[1] <= SlotEveryone, "RecText slot %d", r[1]);
      break;
    case RecScore:
      if (r[1] == SlotClock) {
        FUZZ_CHECK(n == 4 && r[2] <= 9 && r[3] <= 59, "clock %d:%d", r[2], r[3]);
      } else {
        const int score = static_cast<std::int8_t>(r[2]);
        FUZZ_CHECK(r[1] < SlotCount && score >= -99 && score <= 99, "RecScore slot %d score %d",
                   r[1], score);
      }
      break;
    case RecSound:
      FUZZ_CHECK(r[1] <= SoundMatchStart, "RecSound %d", r[1]);
      break;
    case RecRange:
      FUZZ_CHECK(static_cast<std::int8_t>(r[1]) >= 1, "RecRange %d", r[1]);
      break;
    default:
      break;
  }
}

class CheckingSink final : public ServerSink {
 public:
  int Sends = 0;

  void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) override {
    ++Sends;
    if (Trace) {
      std::printf("  -> %u:%u", to.address >> 24, to.port);
      for (std::size_t i = 0; i < len; ++i) std::printf(" %d", data[i]);
      std::printf("\n");
    }
    FUZZ_CHECK(len >= 1 && len <= MaxDatagram, "a datagram of %zu bytes", len);
    FUZZ_CHECK(KnownSource(to), "a datagram to an address nobody sent from");
    // Copy to a buffer of exactly len bytes, so a reader that strays past
    // the datagram is caught.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[len]);
    std::memcpy(copy.get(), data, len);
    const std::uint8_t* d = copy.get();

    if (len == 2 && d[0] == CmdQuit) {  // JoinReply
      FUZZ_CHECK(d[1] < SlotCount || d[1] == SlotRefused, "JoinReply slot %d", d[1]);
      return;
    }
    std::size_t consumed = 0;
    const ReadResult result = ReadRecords(d, len, [&](const std::uint8_t* r, std::size_t n) {
      CheckRecord(r, n);
      consumed += n;
    });
    FUZZ_CHECK(result == ReadResult::Done, "a record datagram of %zu bytes that does not read to its end (%d)",
               len, static_cast<int>(result));
    FUZZ_CHECK(consumed + 1 == len, "RecEnd at byte %zu of a %zu-byte datagram", consumed, len);

    if (len == StatusReplySize && d[0] == RecScore && d[1] == SlotClock) {
      for (int i = 0; i < SlotCount; ++i) {
        const std::uint8_t* s = d + 4 + 8 * i;
        FUZZ_CHECK(s[0] == RecScore && s[1] == i && s[3] == RecPlayer && s[4] == i,
                   "StatusReply slot %d out of its place", i);
      }
    }
  }
  void Console(const std::string& line) override {
    if (Trace) std::printf("console: %s", line.c_str());
    FUZZ_CHECK(!line.empty() && line.back() == '\n', "a console line without its line break");
  }
};

bool DefinedCellCode(std::int8_t code) {
  return (code >= 0 && code <= 9) || code == CellBurning || code == CellWall ||
         (code >= 0x22 && code <= 0x26) || (code >= CellBrick && code <= CellBrickDisease) ||
         code == CellBomb;
}

bool InnerCell(int column, int row) {
  return column >= 1 && column <= 13 && row >= 1 && row <= 11 && !(column % 2 == 0 && row % 2 == 0);
}

void CheckArena(const ServerCore& core) {
  // Before the first match the arena is all zeros; once a match has been
  // generated, border and pillars are walls for good and nothing else is.
  const bool generated = core.Cell(0, 0) == CellWall;
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) {
      const std::int8_t code = core.Cell(c, r);
      FUZZ_CHECK(DefinedCellCode(code), "cell (%d, %d) holds code %d", c, r, code);
      if (generated)
        FUZZ_CHECK((code == CellWall) == !InnerCell(c, r), "cell (%d, %d) code %d: wall out of place",
                   c, r, code);
    }
}

template <class Queue, class Each>
void CheckQueue(const Queue& q, const char* name, Each each) {
  FUZZ_CHECK(q.Count() >= 0 && q.Count() < Queue::Capacity, "%s holds %d of %d records", name,
             q.Count(), Queue::Capacity);
  for (int i = 0; i < q.Count(); ++i) each(q.At(i));
}

void CheckStores(const ServerCore& core) {
  const EffectStores& fx = core.Effects;
  FUZZ_CHECK(fx.Bombs.Count >= 0 && fx.Bombs.Count <= BombList::Capacity, "bomb list count %d",
             fx.Bombs.Count);
  for (int i = 0; i < fx.Bombs.Count; ++i) {
    const BombRecord& b = fx.Bombs.Records[i];
    FUZZ_CHECK(InnerCell(b.Column, b.Row), "bomb at (%d, %d)", b.Column, b.Row);
    FUZZ_CHECK(b.Owner < SlotCount && b.Step >= 1 && b.Step <= 50 && b.Range >= 1,
               "bomb owner %d step %d range %d", b.Owner, b.Step, b.Range);
  }
  CheckQueue(fx.Flames, "FlameQueue", [](const FlameRecord& f) {
    FUZZ_CHECK(InnerCell(f.Column, f.Row), "flame at (%d, %d)", f.Column, f.Row);
    FUZZ_CHECK(f.Piece <= 8 && f.Step >= 0 && f.Step <= 5, "flame piece %d step %d", f.Piece, f.Step);
  });
  CheckQueue(fx.Crumbles, "CrumbleQueue", [](const CellRecord& c) {
    FUZZ_CHECK(InnerCell(c.Column, c.Row) && c.Step >= 0 && c.Step <= 5,
               "crumbling brick at (%d, %d) step %d", c.Column, c.Row, c.Step);
  });
  CheckQueue(fx.Burns, "BurnQueue", [](const CellRecord& c) {
    FUZZ_CHECK(InnerCell(c.Column, c.Row) && c.Step >= 0 && c.Step <= 6,
               "burning item at (%d, %d) step %d", c.Column, c.Row, c.Step);
  });
}

void CheckSlots(const ServerCore& core) {
  for (int i = 0; i < SlotCount; ++i) {
    const PlayerSlot& p = core.Slots[i];
    FUZZ_CHECK(p.Port >= -1 && p.Port <= 65535, "slot %d port %d", i, p.Port);
    FUZZ_CHECK(std::memchr(p.Name, 0, sizeof p.Name) != nullptr, "slot %d name unterminated", i);
    FUZZ_CHECK(p.LifeCounter >= 0 && p.LifeCounter <= 148, "slot %d LifeCounter %d", i, p.LifeCounter);
    FUZZ_CHECK(p.Score >= -99 && p.Score <= 99, "slot %d Score %d", i, p.Score);
    FUZZ_CHECK(p.Disease >= DiseaseNone && p.Disease <= DiseaseFast, "slot %d Disease %d", i, p.Disease);
    FUZZ_CHECK(p.Facing <= 3 && p.WalkPhase <= 9 && p.IdleCount >= 0 && p.IdleCount <= 59,
               "slot %d Facing %d WalkPhase %d IdleCount %d", i, p.Facing, p.WalkPhase, p.IdleCount);
    FUZZ_CHECK(p.Speed >= 0 && p.Speed <= 7 && p.BombsLeft >= 0 && p.FlameRange >= 0,
               "slot %d Speed %d BombsLeft %d FlameRange %d", i, p.Speed, p.BombsLeft, p.FlameRange);
    FUZZ_CHECK(p.SilenceCount >= 0 && p.SilenceCount <= 21, "slot %d SilenceCount %d", i,
               p.SilenceCount);
    FUZZ_CHECK(p.StatusCache[0] == RecPlayer && p.StatusCache[1] == i && p.StatusCache[4] <= 36,
               "slot %d StatusCache %d %d .. %d", i, p.StatusCache[0], p.StatusCache[1],
               p.StatusCache[4]);
    if (core.Connected(i) && p.LifeCounter >= LifeAlive) {
      // A figure in play stands on an inner cell that is neither wall nor brick.
      const CellPos at = CellOfPosition(p.X, p.Y);
      FUZZ_CHECK(InnerCell(at.column, at.row), "slot %d at (%d, %d) stands in cell (%d, %d)", i,
                 p.X, p.Y, at.column, at.row);
      const std::int8_t code = core.Cell(at.column, at.row);
      FUZZ_CHECK(code < CellBrick || code == CellBomb, "slot %d stands on code %d", i, code);
    }
  }
  FUZZ_CHECK(core.PendingLength == 0, "a message of %zu bytes left waiting", core.PendingLength);
}

void CheckCore(const ServerCore& core) {
  CheckArena(core);
  CheckStores(core);
  CheckSlots(core);
}

// The slot whose stored address is this source; -1 when none.
int SlotOf(const ServerCore& core, const Endpoint& from) {
  for (int i = 0; i < SlotCount; ++i)
    if (core.Connected(i) && core.Slots[i].Address == from.address &&
        core.Slots[i].Port == static_cast<std::int32_t>(from.port))
      return i;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bgfuzz::InputReader in(data, size);
  const std::uint8_t flags = in.Byte();
  const std::uint8_t matchSeconds = in.Byte();
  const std::uint8_t clockHigh = in.Byte();
  const std::uint8_t seed = in.Byte();

  ServerSettings settings;
  settings.Eternal = flags & 1;
  settings.Repair = (flags & 0x10) != 0;
  settings.StartSpeed = static_cast<std::int8_t>((flags >> 1) & 7);
  settings.MatchTime = matchSeconds == 0 ? 300000u : matchSeconds * 1000u;

  CheckingSink sink;
  FuzzRandom random(seed);
  auto core = std::make_unique<ServerCore>(settings, sink, random);
  std::uint32_t now = static_cast<std::uint32_t>(clockHigh) << 24;
  int handled = 0;

  while (!in.Done() && handled < MaxSendsPerInput) {
    const std::uint8_t selector = in.Byte();
    const std::uint8_t advance = in.Byte();
    const std::size_t length = in.Byte() % 64;
    std::uint8_t payload[64] = {};
    const std::size_t got = in.Take(payload, length);
    const Endpoint& from = Sources[(selector & 7) % SourceCount];
    if ((selector & 8) && got >= 2) {
      const int slot = SlotOf(*core, from);
      if (slot >= 0) payload[1] = static_cast<std::uint8_t>(slot);
    }
    const int repeat = 1 << ((selector >> 4) & 7);
    for (int k = 0; k < repeat && handled < MaxSendsPerInput; ++k, ++handled) {
      now += advance;
      if (Trace) {
        std::printf("%u from %u:%u:", now, from.address >> 24, from.port);
        for (std::size_t i = 0; i < got; ++i) std::printf(" %d", payload[i]);
        std::printf("\n");
      }
      // Exactly `got` bytes on the heap: reading one byte more is caught.
      std::unique_ptr<std::uint8_t[]> datagram(new std::uint8_t[got ? got : 1]);
      std::memcpy(datagram.get(), payload, got);
      if (!core->HandleDatagram(datagram.get(), got, from, now)) {
        FUZZ_CHECK(!settings.Eternal && core->NoneConnected(), "a shutdown with players connected");
        core = std::make_unique<ServerCore>(settings, sink, random);
      }
      CheckCore(*core);
    }
  }
  return 0;
}
