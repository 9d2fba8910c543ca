// Placeholder game rules, replaced file by file as the rules land.
#include "core.h"

namespace bg {

void ServerCore::GenerateArena() {}
void ServerCore::StartMatch() {}
void ServerCore::SendArenaSync() {}
// Always returns false, whatever the slot.
bool ServerCore::StepLifeState(int) { return false; }
void ServerCore::StepBlink(int) {}
void ServerCore::CheckMatchTime() {}
// Codes up to 0x20 map to the code plus 7, so code 5 gives 12; any higher code gives 3.
std::uint8_t ServerCore::TileForCell(std::int8_t code) { return code <= 0x20 ? code + 7 : 3; }
// The offsets choose the cell a position lies over: x 24, y 10 gives column 2, row 2.
CellPos ServerCore::CellOfPosition(std::int32_t x, std::int32_t y) { return {(x + 8) / 16, (y + 22) / 16}; }
void ServerCore::WalkPlayer(int, int) {}
void ServerCore::IdlePlayer(int) {}
void ServerCore::DropBomb(int, std::uint8_t) {}
void ServerCore::RunEffectTick() {}
void ServerCore::CheckPlayerCells() {}
void ServerCore::AppendTick(std::initializer_list<std::uint8_t>) {}
void ServerCore::CheckTickRoom(std::size_t) {}

}  // namespace bg
