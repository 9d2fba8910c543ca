// Everything the server knows between two datagrams: the arena's cells, the
// five player slots, the timed effects and the repair stream's memory.
//
// The rules rely on the order of the cell codes:
//  - 0..4 are flames, each the slot of the player whose bomb made it, so a
//    flame names its killer;
//  - every code below CellWall may be walked on (flames, floor, open items,
//    burning items); CellWall and above stop a figure and a bomb;
//  - CellItemBomb..CellItemDisease and CellBrickBomb..CellBrickDisease run in
//    the same order, and bricks are CellBrick..CellBrickDisease (0x30..0x34):
//    a crumbling brick is its brick's code less BrickToCrumbling, and it
//    leaves its item (or floor) at its code less CrumblingToContent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/arena.h"
#include "protocol/protocol.h"
#include "server/effects.h"

namespace bg {

// CellCode values of the arena.
inline constexpr std::int8_t CellFloor = 5;
inline constexpr std::int8_t CellItemBomb = 6;
inline constexpr std::int8_t CellItemRange = 7;
inline constexpr std::int8_t CellItemSpeed = 8;
inline constexpr std::int8_t CellItemDisease = 9;
inline constexpr std::int8_t CellBurning = 0x1f;
inline constexpr std::int8_t CellWall = 0x20;
inline constexpr std::int8_t CellCrumbling = 0x22;
inline constexpr std::int8_t CellBrick = 0x30;
inline constexpr std::int8_t CellBrickBomb = 0x31;
inline constexpr std::int8_t CellBrickRange = 0x32;
inline constexpr std::int8_t CellBrickSpeed = 0x33;
inline constexpr std::int8_t CellBrickDisease = 0x34;
inline constexpr std::int8_t CellBomb = 0x40;

inline constexpr std::int8_t BrickToCrumbling = CellBrick - CellCrumbling;  // 14
inline constexpr std::int8_t CrumblingToContent = 29;
static_assert(CellBrickBomb - BrickToCrumbling - CrumblingToContent == CellItemBomb);
static_assert(CellBrick - BrickToCrumbling - CrumblingToContent == CellFloor);

// The groups of codes the rules and the syncs ask about.
constexpr bool IsPassable(std::int8_t code) { return code < CellWall; }
constexpr bool IsFlameOrFloor(std::int8_t code) { return code >= 0 && code <= CellFloor; }
// Items lying open (the burning state excluded).
constexpr bool IsOpenItem(std::int8_t code) { return code >= CellItemBomb && code < CellBurning; }
// Bricks not yet hit, whatever they hide.
constexpr bool IsIntactBrick(std::int8_t code) { return code >= CellBrick && code < CellBomb; }

// Disease values.
inline constexpr std::int32_t DiseaseNone = 0;
inline constexpr std::int32_t DiseaseImmune = 1;
inline constexpr std::int32_t DiseaseNoBombs = 2;
inline constexpr std::int32_t DiseaseAutoBomb = 3;
inline constexpr std::int32_t DiseaseSlow = 4;
inline constexpr std::int32_t DiseaseFast = 5;

// LifeCounter landmarks: 0 dead or waiting, 1..4 dying, 5..47 winner's hop,
// 48 alive, 49..148 alive and blinking.
inline constexpr std::int32_t LifeAlive = 48;

// The tile a client shows for a cell code that is not in motion. Flames
// (codes 0..4) would show as tile 7..11, but are never sent through here;
// floor and the open items map one to one onto their tiles.
constexpr std::uint8_t TileForCell(std::int8_t code) {
  static_assert(CellFloor + 7 == TileFloor && CellItemDisease + 7 == TileItemDisease);
  return code <= CellWall ? static_cast<std::uint8_t>(code + 7) : TileBrick;
}

struct PlayerSlot {
  // Connection.
  std::int32_t Port = -1;  // -1: free
  std::uint32_t Address = 0;
  char Name[10] = {};
  std::int32_t SilenceCount = 0;
  std::uint8_t StatusCache[5] = {RecPlayer, 0, 0, HiddenY, 0};
  // Game.
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t LifeCounter = 0;
  std::int32_t Disease = DiseaseNone;
  std::int8_t BombsLeft = 0;
  std::int8_t FlameRange = 0;
  std::int8_t Speed = 0;
  std::int8_t Score = 0;
  std::uint8_t Facing = 0;
  std::uint8_t WalkPhase = 0;
  std::int8_t IdleCount = 0;
};

// The repair stream's memory: the tile last sent for each changeable cell,
// in the fixed round-robin order (column by column, row by row) of the 113
// inner cells that are not pillars, and where the next round goes on.
struct RepairTable {
  static constexpr int Cells = (ArenaColumns - 2) * (ArenaRows - 2) - 30;
  static constexpr std::uint8_t Unknown = 0xff;  // nothing sent yet for the cell
  // RecTile records that fit one datagram with its RecEnd: 11.
  static constexpr int PerDatagram = (MaxDatagram - 1) / 4;

  std::uint8_t LastTile[ArenaCells];
  int Next = 0;  // index into the round-robin order

  RepairTable() { Clear(); }
  void Clear();
  void Note(int column, int row, std::uint8_t tile) {
    if (column >= 0 && column < ArenaColumns && row >= 0 && row < ArenaRows)
      LastTile[column * ArenaRows + row] = tile;
  }
  // Writes the next round-robin cells with a known tile as RecTile records
  // and the RecEnd into out (48 bytes); returns the datagram's length, 0 when
  // no cell has a tile yet (before the first match).
  std::size_t Fill(std::uint8_t* out);
};

// The core owns one and shows it read-only; a test builds one (or edits a
// copy of the core's) to set up a position and hands it in with
// ServerCore::Restore.
struct ServerState {
  ServerState() {
    for (int i = 0; i < SlotCount; ++i) Slots[i].StatusCache[1] = static_cast<std::uint8_t>(i);
  }

  bool Connected(int slot) const { return Slots[slot].Port != -1; }
  std::int8_t& Cell(int column, int row) { return Arena[column * ArenaRows + row]; }
  std::int8_t Cell(int column, int row) const { return Arena[column * ArenaRows + row]; }

  PlayerSlot Slots[SlotCount];
  std::int8_t Arena[ArenaCells] = {};
  std::uint32_t LastTickClock = 0;
  std::uint32_t MatchStartClock = 0;
  EffectStores Effects;
  RepairTable Repair;
};

}  // namespace bg
