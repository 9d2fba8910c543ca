// A game core with a recording sink, a repeatable random source and a fake
// millisecond clock, for driving whole matches through HandleDatagram, and
// for setting up positions through a copy of the core's state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "server/core.h"
#include "server/rules.h"

namespace bg::test {

struct SentDatagram {
  Endpoint To;
  std::vector<std::uint8_t> Bytes;
};

class RecordingSink final : public ServerSink {
 public:
  void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) override {
    Sent.push_back({to, std::vector<std::uint8_t>(data, data + len)});
  }
  void Console(const std::string& line) override { Lines.push_back(line); }

  std::vector<SentDatagram> Sent;
  std::vector<std::string> Lines;
};

// A small linear congruential generator: repeatable and independent of the C
// library's rand state, so tests running side by side do not disturb it.
class LcgRandom final : public RandomSource {
 public:
  explicit LcgRandom(std::uint32_t seed = 1) : state_(seed) {}
  int Rand() override {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 16) & 0x7fff);
  }

 private:
  std::uint32_t state_;
};

// Hands out the given values first, then falls back to an LcgRandom.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(std::vector<int> values = {}) : values_(std::move(values)) {}
  int Rand() override { return next_ < values_.size() ? values_[next_++] : fallback_.Rand(); }
  // Queues a value to come before the fallback's.
  void Push(int v) { values_.push_back(v); }

 private:
  std::vector<int> values_;
  std::size_t next_ = 0;
  LcgRandom fallback_;
};

// One record of a record datagram, with the datagram it came in.
struct Record {
  std::vector<std::uint8_t> Bytes;
  std::size_t Datagram = 0;
};

struct Tile {
  int Column, Row, Index;
  bool operator==(const Tile&) const = default;
};

class Game {
 public:
  explicit Game(ServerSettings settings = {}, RandomSource* random = nullptr)
      : random_(random ? random : &lcg_), Core(settings, Sink, *random_) {}

  static Endpoint PlayerEndpoint(int i) {
    return {0x0100007fu, static_cast<std::uint16_t>(41000 + i)};
  }

  // The server's state, to inspect or to change: a copy that every datagram
  // handed in through the harness brings up to date, and whose changes the
  // core takes over before it handles the next, as if the position had come
  // about in play. References into it stay good.
  ServerState& State() { return state_; }

  bool HandleDatagram(const std::uint8_t* data, std::size_t len, const Endpoint& from,
                      std::uint32_t at) {
    Core.Restore(state_);
    const bool on = Core.HandleDatagram(data, len, from, at);
    state_ = Core.State();
    return on;
  }

  // Joins players 0..n-1 (in that order they get slots 0..n-1).
  void Join(int n) {
    for (int i = 0; i < n; ++i) {
      std::uint8_t d[MaxDatagram];
      std::string name = "p" + std::to_string(i);
      std::size_t len = BuildJoinRequest(d, name);
      HandleDatagram(d, len, PlayerEndpoint(i), Now);
    }
  }

  bool Send(int slot, std::uint8_t command) {
    std::uint8_t d[2] = {command, static_cast<std::uint8_t>(slot)};
    return HandleDatagram(d, 2, PlayerEndpoint(slot), Now);
  }

  // One effect tick on the state as it stands, its datagrams sent; no
  // datagram is handled, so neither a reply nor the player pass follows.
  void EffectTick() {
    TickWriter tick(State(), Sink);
    RunEffectTick(State(), tick);
    tick.Flush();
  }

  // Joins n players and starts the first match with player 0's first command.
  void StartWith(int n) {
    Join(n);
    Send(0, CmdIdle);
  }

  // Every interior cell that is not a pillar becomes floor.
  void OpenArena() {
    for (int c = 1; c < ArenaColumns - 1; ++c)
      for (int r = 1; r < ArenaRows - 1; ++r)
        if (c % 2 || r % 2) State().Cell(c, r) = CellFloor;
  }

  // Puts player i's figure on cell (c, r) by CellOfPosition.
  void Place(int i, int c, int r) {
    State().Slots[i].X = 16 * c;
    State().Slots[i].Y = 16 * r - 12;
  }

  // One datagram from `slot` that runs a tick (the clock moves on 100 ms).
  void TickWith(int slot, std::uint8_t command = CmdIdle) {
    Now += 100;
    Send(slot, command);
  }

  // One round: the clock moves on 100 ms and every connected player sends
  // `command` (the first of them runs the tick), so nobody falls silent.
  void Round(std::uint8_t command = CmdIdle) {
    Now += 100;
    for (int i = 0; i < SlotCount; ++i)
      if (State().Connected(i)) Send(i, command);
  }

  void Mark() { mark_ = Sink.Sent.size(); }

  // StatusReplies sent to player `slot` since Mark().
  int RepliesSinceMark(int slot) const {
    int n = 0;
    for (std::size_t k = mark_; k < Sink.Sent.size(); ++k) {
      const SentDatagram& d = Sink.Sent[k];
      if (d.To == PlayerEndpoint(slot) && d.Bytes.size() == StatusReplySize &&
          d.Bytes[0] == RecScore)
        ++n;
    }
    return n;
  }

  // Records of the datagrams that reached player 0 since Mark(), StatusReplies left out.
  std::vector<Record> RecordsSinceMark() const {
    std::vector<Record> out;
    for (std::size_t k = mark_; k < Sink.Sent.size(); ++k) {
      const SentDatagram& d = Sink.Sent[k];
      if (!(d.To == PlayerEndpoint(0))) continue;
      if (d.Bytes.size() == 2 && d.Bytes[0] == CmdQuit) continue;  // JoinReply
      if (d.Bytes.size() == StatusReplySize && d.Bytes[0] == RecScore) continue;
      ReadRecords(d.Bytes.data(), d.Bytes.size(), [&](const std::uint8_t* rec, std::size_t n) {
        out.push_back({std::vector<std::uint8_t>(rec, rec + n), k});
      });
    }
    return out;
  }

  std::vector<Tile> TilesSinceMark() const {
    std::vector<Tile> out;
    for (const Record& r : RecordsSinceMark())
      if (r.Bytes[0] == RecTile) out.push_back({r.Bytes[1], r.Bytes[2], r.Bytes[3]});
    return out;
  }

  int CountSinceMark(std::uint8_t type, int value = -1) const {
    int n = 0;
    for (const Record& r : RecordsSinceMark())
      if (r.Bytes[0] == type && (value < 0 || (r.Bytes.size() > 1 && r.Bytes[1] == value))) ++n;
    return n;
  }

  // The last StatusReply sent to player `slot`, or empty.
  std::vector<std::uint8_t> LastReply(int slot) const {
    for (std::size_t k = Sink.Sent.size(); k-- > 0;) {
      const SentDatagram& d = Sink.Sent[k];
      if (d.To == PlayerEndpoint(slot) && d.Bytes.size() == StatusReplySize &&
          d.Bytes[0] == RecScore)
        return d.Bytes;
    }
    return {};
  }

  RecordingSink Sink;

 private:
  LcgRandom lcg_;
  RandomSource* random_;

 public:
  ServerCore Core;
  std::uint32_t Now = 1000;

 private:
  std::size_t mark_ = 0;
  ServerState state_;
};

// Pieces of a StatusReply: slot's figure y and frame.
inline int ReplyY(const std::vector<std::uint8_t>& reply, int slot) {
  return reply.at(10 + 8 * slot);
}
inline int ReplyFrame(const std::vector<std::uint8_t>& reply, int slot) {
  return reply.at(11 + 8 * slot);
}

inline std::vector<Tile> TilesAt(const std::vector<Tile>& tiles, int c, int r) {
  std::vector<Tile> out;
  for (const Tile& t : tiles)
    if (t.Column == c && t.Row == r) out.push_back(t);
  return out;
}

// Drops a bomb for `slot` on cell (c, r) and leaves the figure where it was.
inline void DropAt(Game& g, int slot, int c, int r, int range = 2) {
  PlayerSlot& p = g.State().Slots[slot];
  const std::int32_t x = p.X, y = p.Y;
  g.Place(slot, c, r);
  p.FlameRange = static_cast<std::int8_t>(range);
  p.BombsLeft = std::max<std::int8_t>(p.BombsLeft, 1);
  DropBomb(g.State(), slot, CmdIdle | BombBit);
  p.X = x;
  p.Y = y;
}

inline BombRecord* BombAt(Game& g, int c, int r) {
  for (int k = 0; k < g.State().Effects.Bombs.Count; ++k) {
    BombRecord& b = g.State().Effects.Bombs.Records[k];
    if (b.Column == c && b.Row == r) return &b;
  }
  return nullptr;
}

// A running match of n players on an open arena, all figures parked on
// their start cells and past their spawn blinking.
inline Game* OpenMatch(Game& g, int n) {
  g.StartWith(n);
  g.OpenArena();
  for (int i = 0; i < n; ++i) g.State().Slots[i].LifeCounter = LifeAlive;
  return &g;
}

}  // namespace bg::test
