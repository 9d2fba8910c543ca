// The game rules' entry points and the way their records go out: the
// TickWriter, dropping a bomb and the effect tick, with the small helpers
// the rule files (arena, movement, effects, player pass) share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/protocol.h"
#include "protocol/udp.h"
#include "server/core.h"
#include "server/state.h"

namespace bg {

// A stream of record datagrams, to every connected player or to one
// address: record groups gather in one datagram, which is sent whenever the
// next group would not fit. Every tile written is noted for the repair
// stream in the same step. A handled datagram's TickDatagram (the effect
// tick's and the player pass's records) and the two syncs of the arena (to
// a newcomer, and to everyone when a match starts) are such streams.
class TickWriter {
 public:
  // To every connected player.
  TickWriter(ServerState& state, ServerSink& sink) : state_(state), sink_(sink) {}
  // To `to` alone.
  TickWriter(ServerState& state, ServerSink& sink, const Endpoint& to)
      : state_(state), sink_(sink), to_(to), toOne_(true) {}

  void Tile(int column, int row, std::uint8_t tile);
  // A bomb's tile with the range it was dropped with.
  void TileAndRange(int column, int row, std::uint8_t tile, int range);
  // A taken item's floor with its sound.
  void TileAndSound(int column, int row, std::uint8_t tile, std::uint8_t sound);
  void Sound(std::uint8_t sound);
  // The match start's sound and its music, in one datagram.
  void SoundAndMusic(std::uint8_t sound);
  // A RecText with slot and name, as the newcomer learns the others' names.
  void Name(int slot, std::string_view name);

  // The room check after a group: sends the datagram when offset + margin > 48.
  void CheckRoom(std::size_t margin);
  // Sends what is left, if anything.
  void Flush();
  // Sends the datagram as it stands, a lone RecEnd when it holds nothing.
  void Send();

 private:
  void NoteTile(int column, int row, std::uint8_t tile) { state_.Repair.Note(column, row, tile); }
  template <class... Records>
  void Append(const Records&... records);

  ServerState& state_;
  ServerSink& sink_;
  Endpoint to_{};
  bool toOne_ = false;
  RecordWriter out_;
};

// Sends one datagram to every connected player, slot by slot.
void SendToAll(const ServerState& state, ServerSink& sink, const std::uint8_t* data,
               std::size_t len);

// A bomb request by `slot` with `command` (its bomb bit, or an auto-bomb disease).
void DropBomb(ServerState& state, int slot, std::uint8_t command);
// Advances fuses, flames, crumbling bricks and burning items by one step.
void RunEffectTick(ServerState& state, TickWriter& tick);

// The code of cell (column, row); anything outside the arena reads as wall,
// so a position that strayed off the arena can never reach outside it.
inline std::int8_t CellAt(const ServerState& state, int column, int row) {
  if (column < 0 || column >= ArenaColumns || row < 0 || row >= ArenaRows) return CellWall;
  return state.Cell(column, row);
}

// Where a slot's player sends from, and where its datagrams go.
inline Endpoint SlotEndpoint(const PlayerSlot& slot) {
  return {slot.Address, static_cast<std::uint16_t>(slot.Port)};
}

inline bool InsideArena(const CellPos& p) {
  return p.Column >= 0 && p.Column < ArenaColumns && p.Row >= 0 && p.Row < ArenaRows;
}

// What handling one datagram carries from step to step.
struct ServerCore::Turn {
  Turn(ServerState& state, ServerSink& sink, const Endpoint& from, std::uint32_t reading)
      : Source(from), Now(reading), Tick(state, sink) {}
  Endpoint Source;              // where the datagram came from; replies go there
  std::uint32_t Now;            // the clock reading it arrived at
  std::uint8_t Figure[5] = {};  // the sender's figure record as this datagram leaves it
  // The one text message this datagram may cause, sent last.
  std::uint8_t Message[47] = {};
  std::size_t MessageLength = 0;
  TickWriter Tick;

  void SetFigure(const FigureRecord& figure) { std::copy(figure.begin(), figure.end(), Figure); }
};

}  // namespace bg
