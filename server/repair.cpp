// The repair stream: a lost RecTile would leave its cell wrong on that
// client until the cell changes again, so with -repair every effect tick is
// followed by one datagram that repeats the last tile sent for the next
// cells in a fixed round. 11 cells a tick cover the 113 in about a second.
#include <array>
#include <cstring>

#include "server/state.h"

namespace bg {

namespace {

struct RoundCell {
  std::uint8_t Index, Column, Row;
};

// Column by column, row by row: the inner cells that are not pillars.
constexpr std::array<RoundCell, RepairTable::Cells> RoundOrder() {
  std::array<RoundCell, RepairTable::Cells> order{};
  int n = 0;
  for (int c = 1; c < ArenaColumns - 1; ++c)
    for (int r = 1; r < ArenaRows - 1; ++r)
      if (!IsSolidCell(c, r))
        order[n++] = {static_cast<std::uint8_t>(c * ArenaRows + r), static_cast<std::uint8_t>(c),
                      static_cast<std::uint8_t>(r)};
  return order;
}

constexpr std::array<RoundCell, RepairTable::Cells> Round = RoundOrder();
static_assert(Round[RepairTable::Cells - 1].Column == ArenaColumns - 2 &&
              Round[RepairTable::Cells - 1].Row == ArenaRows - 2);

}  // namespace

void RepairTable::Clear() {
  for (std::uint8_t& t : LastTile) t = Unknown;
  Next = 0;
}

std::size_t RepairTable::Fill(std::uint8_t* out) {
  std::size_t k = 0;
  // Cells with nothing sent yet are passed over; one lap at most.
  for (int seen = 0; seen < Cells && k < 4 * PerDatagram; ++seen) {
    const RoundCell& cell = Round[Next];
    Next = Next + 1 == Cells ? 0 : Next + 1;
    const std::uint8_t tile = LastTile[cell.Index];
    if (tile == Unknown) continue;
    const TileRecord record = BuildTileRecord(cell.Column, cell.Row, tile);
    std::memcpy(out + k, record.data(), record.size());
    k += record.size();
  }
  if (k == 0) return 0;
  out[k++] = RecEnd;
  return k;
}

}  // namespace bg
