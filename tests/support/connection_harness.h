// The server core's connections driven datagram by datagram: a fake sink
// that keeps every datagram and console line, hand-picked clock readings and
// peers at fixed addresses, and a fixture that hands the core a state set up
// by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "server/core.h"

namespace bg::test {

using Bytes = std::vector<std::uint8_t>;

struct Sent {
  Endpoint To;
  bg::test::Bytes Bytes;
};

class FakeSink final : public ServerSink {
 public:
  void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) override {
    if (len > MaxDatagram) ADD_FAILURE() << "sent a datagram of " << len << " bytes";
    Sent.push_back({to, Bytes(data, data + len)});
  }
  void Console(const std::string& line) override { Lines.push_back(line); }

  std::vector<Bytes> To(const Endpoint& e) const {
    std::vector<Bytes> out;
    for (const auto& s : Sent)
      if (s.To == e) out.push_back(s.Bytes);
    return out;
  }
  void Clear() {
    Sent.clear();
    Lines.clear();
  }

  std::vector<bg::test::Sent> Sent;
  std::vector<std::string> Lines;
};

// Player k (1..9) lives at 10.0.0.k, port 40000 + k.
inline Endpoint Peer(int k) {
  const std::uint8_t b[4] = {10, 0, 0, static_cast<std::uint8_t>(k)};
  Endpoint e;
  std::memcpy(&e.Address, b, 4);
  e.Port = static_cast<std::uint16_t>(40000 + k);
  return e;
}

inline std::string PeerText(int k) {
  return "10.0.0." + std::to_string(k) + ":" + std::to_string(40000 + k);
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Everything a test may compare before and after a dropped datagram.
inline std::vector<long long> Snapshot(const ServerState& state) {
  std::vector<long long> v;
  for (const auto& s : state.Slots) {
    v.insert(v.end(),
             {s.Port, s.Address, s.SilenceCount, s.X, s.Y, s.LifeCounter, s.Disease, s.BombsLeft,
              s.FlameRange, s.Speed, s.Score, s.Facing, s.WalkPhase, s.IdleCount});
    v.insert(v.end(), s.Name, s.Name + sizeof s.Name);
    v.insert(v.end(), s.StatusCache, s.StatusCache + 5);
  }
  v.insert(v.end(), state.Arena, state.Arena + ArenaCells);
  v.insert(v.end(), {state.LastTickClock, state.MatchStartClock});
  return v;
}

class Connections : public ::testing::Test {
 protected:
  Connections() {
    // An open floor, so the player pass finds nothing to do under anybody.
    std::memset(state.Arena, CellFloor, sizeof state.Arena);
  }

  // The core takes over the state as the test left it, handles the
  // datagram, and the state shows what became of it.
  bool Send(const Bytes& d, const Endpoint& from) {
    core->Restore(state);
    const bool on = core->HandleDatagram(d.data(), d.size(), from, now);
    state = core->State();
    return on;
  }
  // A server started with other settings, in the state as it stands.
  void Restart(const ServerSettings& settings) {
    core = std::make_unique<ServerCore>(settings, sink, random);
  }
  bool Input(std::uint8_t command, int slot, const Endpoint& from) {
    return Send({command, static_cast<std::uint8_t>(slot)}, from);
  }
  // Joins and returns the slot of the JoinReply (6 when refused).
  int Join(const std::string& name, const Endpoint& from) {
    // Built by hand: the client's builder would cut the name to 8 bytes.
    Bytes d = Concat({{CmdQuit, SlotNone, static_cast<std::uint8_t>(name.size())}, Text(name)});
    std::size_t before = sink.Sent.size();
    Send(d, from);
    for (std::size_t i = before; i < sink.Sent.size(); ++i)
      if (sink.Sent[i].To == from && sink.Sent[i].Bytes.size() == 2) return sink.Sent[i].Bytes[1];
    return -1;
  }
  // Joins and puts the player on the floor, alive, so its commands reach
  // walking and idling instead of the match start.
  int JoinAlive(const std::string& name, const Endpoint& from) {
    int slot = Join(name, from);
    if (slot >= 0 && slot < SlotCount) {
      state.Slots[slot].LifeCounter = LifeAlive;
      state.Slots[slot].X = 16 * (2 * slot + 1);
      state.Slots[slot].Y = 164;  // row 11, clear of the cells the tests set
    }
    return slot;
  }
  // The last StatusReply sent to e: 45 bytes opening with the clock record.
  Bytes LastReply(const Endpoint& e) const {
    auto all = sink.To(e);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->size() == StatusReplySize && (*it)[0] == RecScore && (*it)[1] == SlotClock)
        return *it;
    return {};
  }

  FakeSink sink;
  StdRandom random;
  std::unique_ptr<ServerCore> core = std::make_unique<ServerCore>(ServerSettings{}, sink, random);
  ServerState state;
  std::uint32_t now = 1000;
};

inline Bytes NeverUsed(int i) {
  auto s = static_cast<std::uint8_t>(i);
  return {RecScore, s, 0, RecPlayer, s, 0, 255, 0};
}

}  // namespace bg::test
