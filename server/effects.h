// The four stores of timed effects: ticking bombs, flames, crumbling bricks
// and burning items. Every effect tick advances each record by one step;
// records reach their end step in the order they were made, so the three
// queues are first in, first out. The bomb list is not: an exploded bomb's
// place is taken by the last bomb of the list.
//
// Capacities. No store may ever lose a record: a lost flame or burning item
// would leave a cell that never returns to floor. The sizes below are the
// most records the rules can make live at once.
//
//  - Bombs: a drop is refused while the list is full; with one bomb per
//    player and one per extra-bomb item (10 per arena) at most 15 are live.
//  - Flames: a flame record lives from the tick that made it to the fifth
//    tick after, so six consecutive ticks' records can be live together. A
//    bomb dropped after a tick explodes two ticks later at the earliest, so
//    the bombs exploding in any two consecutive ticks were all live at the
//    start of the first: at most BombCapacity explosions per two ticks, 3 x
//    BombCapacity in six. One explosion makes at most 23 records: the centre
//    plus 12 cells of its row and 10 of its column inside the border.
//  - Crumbling bricks and burning items: every live record holds its own
//    cell in the crumbling or burning state, so there are never more records
//    than interior cells that are not pillars (113).
#pragma once

#include <cstdint>

namespace bg {

struct BombRecord {
  std::int8_t Step = 0;  // 1 when dropped; explodes when a pass finds it at 50
  std::uint8_t Column = 0;
  std::uint8_t Row = 0;
  std::uint8_t Owner = 0;  // slot of the player who dropped it
  std::int8_t Range = 0;   // the owner's FlameRange at the drop
};

struct FlameRecord {
  std::int8_t Step = 0;  // 0..4 shown, ends at 5
  std::uint8_t Column = 0;
  std::uint8_t Row = 0;
  std::uint8_t Piece = 0;  // 0..3 arm, 4..7 arm end, 8 centre
};

// A crumbling brick (ends at step 5) or a burning item (ends at step 6).
struct CellRecord {
  std::int8_t Step = 0;
  std::uint8_t Column = 0;
  std::uint8_t Row = 0;
};

inline constexpr int InteriorOpenCells = 13 * 11 - 30;  // inside the border, less the pillars
inline constexpr int MostFlamesPerExplosion = 1 + 12 + 10;

// The live bombs are Records[0 .. Count-1], in no particular order.
struct BombList {
  static constexpr int Capacity = 17;
  BombRecord Records[Capacity];
  int Count = 0;

  bool Full() const { return Count >= Capacity; }
  // False (and nothing stored) when the list is full.
  bool Append(const BombRecord& record) {
    if (Full()) return false;
    Records[Count++] = record;
    return true;
  }
  // The last record takes the removed one's place.
  void Remove(int index) {
    --Count;
    Records[index] = Records[Count];
  }
};

// First in, first out, on a fixed ring. Peak remembers the most records it
// has held at once, so tests can show how close the rules come to Capacity.
template <class Record, int N>
class EffectQueue {
 public:
  static constexpr int Capacity = N;

  int Count() const { return count_; }
  int Peak() const { return peak_; }
  bool Full() const { return count_ >= N; }
  // The record `index` places behind the oldest.
  Record& At(int index) { return records_[(read_ + index) % N]; }
  const Record& At(int index) const { return records_[(read_ + index) % N]; }
  // False (and nothing stored) when full; the capacities above are chosen so
  // that the rules never get here.
  bool Append(const Record& record) {
    if (Full()) return false;
    records_[(read_ + count_) % N] = record;
    ++count_;
    if (count_ > peak_) peak_ = count_;
    return true;
  }
  void DropOldest() {
    read_ = (read_ + 1) % N;
    --count_;
  }
  void Clear() {
    read_ = 0;
    count_ = 0;
  }

 private:
  Record records_[N];
  int read_ = 0;
  int count_ = 0;
  int peak_ = 0;
};

struct EffectStores {
  static constexpr int FlameCapacity = 3 * BombList::Capacity * MostFlamesPerExplosion;  // 1173
  static constexpr int CellCapacity = InteriorOpenCells;                                 // 113

  BombList Bombs;
  EffectQueue<FlameRecord, FlameCapacity> Flames;
  EffectQueue<CellRecord, CellCapacity> Crumbles;
  EffectQueue<CellRecord, CellCapacity> Burns;

  // Match start: bombs, flames, crumbling bricks and burning items of the
  // previous match vanish.
  void Clear() {
    Bombs.Count = 0;
    Flames.Clear();
    Crumbles.Clear();
    Burns.Clear();
  }
};

}  // namespace bg
