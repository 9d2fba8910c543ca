// How fast a standing player can be killed at all, against how fast a bot
// does it. The tournament's one-against-one games of a level against idle
// are played as the tournament plays them, and every match's start is kept.
// From each, a search with the real rules (the server core, restored and
// stepped a datagram at a time, the victim sending CmdIdle) looks for the
// earliest kill an all-knowing hunter can make from its start cell.
//
// The search plans in moves: walk to a site (a cell from which a bomb breaks
// a brick no live bomb will, reaches the victim, or holds an item), waiting
// on the way while it is still shut; drop a bomb there as soon as one is in
// hand; get clear of every blast. A beam of plans is kept by the time so
// far plus an estimate of the time still needed: a brick on the way costs
// a bomb's fuse and crumbling, a brick under a live bomb what is left of
// its fuse. Every kill it finds is one the rules allow, so the true limit
// is at most the shortest; each beam width given is tried and the shortest
// kept.
//
// For every match it prints the limit found and the bot's time to the kill;
// at the end the medians and the median ratio of the two. A match the bot
// did not win within the match time counts as the match time.
//
//   kill_limit [-m matches] [-s seed] [-l level] [-w width,width,...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "bot/brain.h"
#include "server/rules.h"
#include "server/state.h"
#include "tests/bot_harness.h"

using namespace bg;
using namespace bg::testing;

namespace {

// As the tournament plays one against one: a datagram from each player in
// turn, one each per 100 ms, which is also the effect tick.
constexpr std::uint32_t PeriodMs = 100;
constexpr int FuseTicks = 50;    // a bomb explodes when its step reaches this
constexpr int CrumbleTicks = 5;  // then its bricks crumble this long
constexpr int FreeBrickCost = FuseTicks + CrumbleTicks;  // a bomb of its own, then the crumbling
constexpr std::uint32_t MatchMs = 300000;
constexpr int Far = 1 << 20;  // no blast comes; no way there

class Quiet final : public ServerSink, public RandomSource {
 public:
  void SendTo(const Endpoint&, const std::uint8_t*, std::size_t) override {}
  void Console(const std::string&) override {}
  int Rand() override { return static_cast<int>((seed_ = seed_ * 1103515245u + 12345u) >> 16); }

 private:
  std::uint32_t seed_ = 1;
};

bool Inside(int c, int r) { return c >= 0 && c < ArenaColumns && r >= 0 && r < ArenaRows; }

constexpr int Dc[4] = {0, 0, -1, 1}, Dr[4] = {-1, 1, 0, 0};

// Steps from `from` to every cell reached through cells that
// enter(column, row, steps) lets in, steps being how many it takes to get
// there; -1 where none reaches.
template <class Enter>
void Reach(CellPos from, Enter enter, int (&dist)[ArenaCells]) {
  std::fill(std::begin(dist), std::end(dist), -1);
  int queue[ArenaCells], head = 0, tail = 0;
  dist[from.Column * ArenaRows + from.Row] = 0;
  queue[tail++] = from.Column * ArenaRows + from.Row;
  while (head < tail) {
    const int at = queue[head++];
    for (int d = 0; d < 4; ++d) {
      const int c = at / ArenaRows + Dc[d], r = at % ArenaRows + Dr[d];
      if (!Inside(c, r) || dist[c * ArenaRows + r] >= 0 || !enter(c, r, dist[at] + 1)) continue;
      dist[c * ArenaRows + r] = dist[at] + 1;
      queue[tail++] = c * ArenaRows + r;
    }
  }
}

// The cells each live bomb's blast would reach in the arena as it stands,
// with the ticks until it does (bombs hit by another go off with it).
void BlastTimes(const ServerState& s, int (&when)[ArenaCells]) {
  std::fill(std::begin(when), std::end(when), Far);
  const BombList& bombs = s.Effects.Bombs;
  int fuse[BombList::Capacity];
  for (int i = 0; i < bombs.Count; ++i) fuse[i] = std::max(0, FuseTicks - bombs.Records[i].Step);
  // A bomb in another's reach goes off no later than it: settle the chain.
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i < bombs.Count; ++i) {
      const BombRecord& b = bombs.Records[i];
      for (int d = 0; d < 4; ++d)
        for (int k = 1; k <= b.Range; ++k) {
          const int c = b.Column + Dc[d] * k, r = b.Row + Dr[d] * k;
          const std::int8_t code = CellAt(s, c, r);
          if (code == CellBomb)
            for (int j = 0; j < bombs.Count; ++j)
              if (bombs.Records[j].Column == c && bombs.Records[j].Row == r && fuse[j] > fuse[i]) {
                fuse[j] = fuse[i];
                changed = true;
              }
          if (!IsPassable(code)) break;
        }
    }
  }
  for (int i = 0; i < bombs.Count; ++i) {
    const BombRecord& b = bombs.Records[i];
    when[b.Column * ArenaRows + b.Row] = std::min(when[b.Column * ArenaRows + b.Row], fuse[i]);
    for (int d = 0; d < 4; ++d)
      for (int k = 1; k <= b.Range; ++k) {
        const int c = b.Column + Dc[d] * k, r = b.Row + Dr[d] * k;
        const std::int8_t code = CellAt(s, c, r);
        if (code >= CellWall && !IsIntactBrick(code)) break;  // walls stop it unharmed
        when[c * ArenaRows + r] = std::min(when[c * ArenaRows + r], fuse[i]);
        if (!IsPassable(code)) break;  // the brick it breaks, or a bomb
      }
  }
}

// Ticks a figure needs for one cell at its speed.
int CellTicks(const PlayerSlot& p) {
  const int speed = p.Disease == DiseaseSlow   ? 1
                    : p.Disease == DiseaseFast ? 9
                                               : std::max(1, +p.Speed);
  return (CellPixels + speed - 1) / speed;
}

// The estimate of ticks until the victim dies; -1 when the hunter cannot
// get out of a blast that is coming for it.
int Estimate(const ServerState& s, int hunter, int victim) {
  int blast[ArenaCells];
  BlastTimes(s, blast);
  const PlayerSlot& h = s.Slots[hunter];
  const PlayerSlot& v = s.Slots[victim];
  const CellPos hc = CellOfPosition(h.X, h.Y), vc = CellOfPosition(v.X, v.Y);
  const int step = CellTicks(h);

  // The hunter must be able to stand where no blast comes before it
  // could leave: a walk over open cells to a cell outside every reach.
  {
    int dist[ArenaCells];
    Reach(
        hc,
        [&](int c, int r, int steps) {
          return IsPassable(s.Cell(c, r)) && steps * step <= blast[c * ArenaRows + r];
        },
        dist);
    bool safe = false;
    for (int i = 0; i < ArenaCells; ++i) safe = safe || (dist[i] >= 0 && blast[i] >= Far);
    if (!safe) return -1;
  }

  // A live bomb that reaches the victim.
  int best = blast[vc.Column * ArenaRows + vc.Row];

  // When each cell can first be stood on: open cells now, bricks when a
  // live bomb breaks them, or after a bomb of the hunter's own.
  int open[ArenaCells];
  bool unbombed[ArenaCells] = {};
  for (int c = 0; c < ArenaColumns; ++c)
    for (int r = 0; r < ArenaRows; ++r) {
      const std::int8_t code = s.Cell(c, r);
      const int at = c * ArenaRows + r;
      if (IsPassable(code)) open[at] = 0;
      else if (code == CellCrumbling) open[at] = CrumbleTicks;
      else if (IsIntactBrick(code)) {
        unbombed[at] = blast[at] >= Far;
        open[at] = unbombed[at] ? FreeBrickCost : blast[at] + CrumbleTicks;
      } else if (code == CellBomb) open[at] = blast[at] + 1;
      else open[at] = Far;  // walls
    }
  // The earliest arrival at each cell (Dijkstra on a small grid).
  int arrive[ArenaCells];
  bool done[ArenaCells] = {};
  std::fill(std::begin(arrive), std::end(arrive), Far);
  arrive[hc.Column * ArenaRows + hc.Row] = 0;
  for (;;) {
    int at = -1;
    for (int i = 0; i < ArenaCells; ++i)
      if (!done[i] && arrive[i] < Far && (at < 0 || arrive[i] < arrive[at])) at = i;
    if (at < 0) break;
    done[at] = true;
    for (int d = 0; d < 4; ++d) {
      const int c = at / ArenaRows + Dc[d], r = at % ArenaRows + Dr[d];
      if (!Inside(c, r)) continue;
      const int next = c * ArenaRows + r;
      if (open[next] >= Far) continue;
      // A brick with no bomb on it costs a bomb of the hunter's own, once
      // it stands beside it.
      const int ready = unbombed[next] ? arrive[at] + FreeBrickCost : open[next];
      const int t = std::max(arrive[at] + step, ready);
      if (t < arrive[next]) arrive[next] = t;
    }
  }
  // A bomb of the hunter's own, dropped where its reach takes in the
  // victim; with none in hand, it waits for its first to go off.
  int wait = 0;
  if (h.BombsLeft <= 0) {
    wait = Far;
    for (int i = 0; i < s.Effects.Bombs.Count; ++i)
      if (s.Effects.Bombs.Records[i].Owner == hunter)
        wait = std::min(wait, FuseTicks - s.Effects.Bombs.Records[i].Step);
  }
  // A brick between the drop and the victim must be gone first.
  for (int d = 0; d < 4; ++d) {
    int gate = 0;
    for (int k = 0; k <= h.FlameRange; ++k) {
      const int c = vc.Column + Dc[d] * k, r = vc.Row + Dr[d] * k;
      if (!Inside(c, r)) break;
      const int at = c * ArenaRows + r;
      if (open[at] >= Far) break;  // a wall
      best = std::min(best, std::max({arrive[at], wait, gate}) + FuseTicks);
      gate = std::max(gate, open[at]);
    }
  }
  return best;
}

// What tells two positions apart for the search.
std::uint64_t Key(const ServerState& s, int hunter) {
  std::uint64_t k = 1469598103934665603ull;
  auto mix = [&k](std::uint64_t v) { k = (k ^ v) * 1099511628211ull; };
  for (std::int8_t code : s.Arena) mix(static_cast<std::uint8_t>(code));
  const PlayerSlot& h = s.Slots[hunter];
  mix(static_cast<std::uint32_t>(h.X));
  mix(static_cast<std::uint32_t>(h.Y));
  mix(static_cast<std::uint8_t>(h.BombsLeft));
  mix(static_cast<std::uint32_t>(h.Disease));
  std::uint64_t bombs = 0;  // the list's order does not matter
  for (int i = 0; i < s.Effects.Bombs.Count; ++i) {
    const BombRecord& b = s.Effects.Bombs.Records[i];
    bombs +=
        (static_cast<std::uint64_t>(b.Step) << 16 | b.Column << 8 | b.Row) * 0x9e3779b97f4a7c15ull;
  }
  mix(bombs);
  return k;
}

// Whether standing in the cell from `arrive` ticks on for a step is safe
// from the blast that comes at `blast` (its flames last five ticks).
bool ClearOf(int blast, int arrive, int step) {
  return blast >= Far || blast > arrive + step + 1 || blast + 6 < arrive;
}

// One line of play from a position: the core restored to it, stepped a
// period at a time with the hunter's command and the victim's CmdIdle.
class Line {
 public:
  enum class End { Going, Killed, Lost };

  Line(int hunter, int victim, std::uint32_t startNow)
      : core_(ServerSettings{}, quiet_, quiet_),
        hunter_(hunter),
        victim_(victim),
        startNow_(startNow) {}

  void Restore(const ServerState& state, std::uint32_t t) {
    core_.Restore(state);
    t_ = t;
    end_ = End::Going;
  }
  const ServerState& State() const { return core_.State(); }
  std::uint32_t T() const { return t_; }
  End Ended() const { return end_; }

  End Step(std::uint8_t command) {
    if (end_ != End::Going) return end_;
    const ServerState& s = core_.State();
    std::uint8_t out[MaxDatagram];
    const std::uint32_t now = startNow_ + t_;
    core_.HandleDatagram(out, BuildInputDatagram(out, command, static_cast<std::uint8_t>(hunter_)),
                         SlotEndpoint(s.Slots[hunter_]), now);
    core_.HandleDatagram(out, BuildInputDatagram(out, CmdIdle, static_cast<std::uint8_t>(victim_)),
                         SlotEndpoint(s.Slots[victim_]), now + PeriodMs / 2);
    t_ += PeriodMs;
    if (s.Slots[victim_].LifeCounter < LifeAlive) {
      // Only a death in the hunter's own flames is its kill.
      const CellPos vc = CellOfPosition(s.Slots[victim_].X, s.Slots[victim_].Y);
      end_ = s.Cell(vc.Column, vc.Row) == hunter_ ? End::Killed : End::Lost;
    } else if (s.Slots[hunter_].LifeCounter < LifeAlive) {
      end_ = End::Lost;
    }
    return end_;
  }

  // Walks to the middle of `goal` over open cells, keeping clear of coming
  // blasts, and waits where it stands while the way is still shut (a brick
  // about to break, flames); false when it cannot get there in time.
  bool WalkTo(CellPos goal) {
    for (int periods = 0, waited = 0; periods < 600 && waited < 80; ++periods) {
      const PlayerSlot& h = core_.State().Slots[hunter_];
      const CellPos here = CellOfPosition(h.X, h.Y);
      CellPos next{};
      std::uint8_t command = CmdIdle;
      if (here == goal) {
        command = Toward(goal);
        if (command == CmdIdle) return true;  // in the middle
      } else if (FirstStep(here, goal, next)) {
        command = Toward(next);
        waited = 0;
      } else if (StandsClear()) {
        ++waited;
      } else {
        return false;
      }
      if (Step(command) != End::Going) return false;
    }
    return false;
  }

  // Whether no blast comes to the hunter's cell.
  bool StandsClear() const {
    int blast[ArenaCells];
    BlastTimes(core_.State(), blast);
    const PlayerSlot& h = core_.State().Slots[hunter_];
    const CellPos here = CellOfPosition(h.X, h.Y);
    return blast[here.Column * ArenaRows + here.Row] >= Far;
  }

  // The nearest cell no blast reaches, by a safe way; false when none.
  bool SafeCell(CellPos& safe) const {
    int blast[ArenaCells];
    BlastTimes(core_.State(), blast);
    const PlayerSlot& h = core_.State().Slots[hunter_];
    const CellPos here = CellOfPosition(h.X, h.Y);
    int dist[ArenaCells];
    Distances(here, blast, dist);
    int best = -1;
    for (int i = 0; i < ArenaCells; ++i)
      if (dist[i] >= 0 && blast[i] >= Far && (best < 0 || dist[i] < dist[best])) best = i;
    if (best < 0) return false;
    safe = {best / ArenaRows, best % ArenaRows};
    return true;
  }

  // Cells reached over open, flameless cells that no blast catches on the
  // way, in steps from `from` (-1: not reached).
  void Distances(CellPos from, const int (&blast)[ArenaCells], int (&dist)[ArenaCells]) const {
    const ServerState& s = core_.State();
    const int step = CellTicks(s.Slots[hunter_]);
    Reach(
        from,
        [&](int c, int r, int steps) {
          const std::int8_t code = s.Cell(c, r);
          return IsPassable(code) && code > SlotCount - 1 &&  // no flames
                 ClearOf(blast[c * ArenaRows + r], steps * step, step);
        },
        dist);
  }

 private:
  // The first cell of a shortest safe way from here to goal.
  bool FirstStep(CellPos here, CellPos goal, CellPos& next) const {
    int blast[ArenaCells];
    BlastTimes(core_.State(), blast);
    int dist[ArenaCells];
    Distances(goal, blast, dist);  // from the goal back: the neighbour nearest to it
    int best = -1;
    for (int d = 0; d < 4; ++d) {
      const int c = here.Column + Dc[d], r = here.Row + Dr[d];
      if (!Inside(c, r)) continue;
      const int at = c * ArenaRows + r;
      if (dist[at] >= 0 && (best < 0 || dist[at] < dist[best])) best = at;
      if (c == goal.Column && r == goal.Row) best = at;
    }
    if (best < 0) return false;
    next = {best / ArenaRows, best % ArenaRows};
    return true;
  }

  std::uint8_t Toward(CellPos cell) const {
    const PlayerSlot& h = core_.State().Slots[hunter_];
    return bot::StepToward(h.X, h.Y, h.Speed, cell);
  }

  Quiet quiet_;
  ServerCore core_;
  int hunter_, victim_;
  std::uint32_t startNow_;
  std::uint32_t t_ = 0;
  End end_ = End::Going;
};

struct Node {
  ServerState State;
  std::uint32_t T = 0;  // ms since the match start
  int F = 0;            // T in ticks plus the estimate still to go
};

// Where a move of the plan can go: cells from which a bomb breaks a brick
// no live bomb will, or reaches the victim; and the useful items.
std::vector<CellPos> Sites(const Line& line, int hunter, int victim, std::size_t most) {
  const ServerState& s = line.State();
  int blast[ArenaCells];
  BlastTimes(s, blast);
  const PlayerSlot& h = s.Slots[hunter];
  const CellPos here = CellOfPosition(h.X, h.Y);
  const CellPos vc = CellOfPosition(s.Slots[victim].X, s.Slots[victim].Y);
  // Steps over cells that are open or about to open, timing aside.
  auto opens = [&](int c, int r) {
    const std::int8_t code = s.Cell(c, r);
    const int at = c * ArenaRows + r;
    return IsPassable(code) || code == CellCrumbling || (code == CellBomb) ||
           (IsIntactBrick(code) && blast[at] < Far);
  };
  int dist[ArenaCells];
  Reach(
      here, [&](int c, int r, int) { return opens(c, r); }, dist);
  std::vector<std::pair<int, int>> found;  // (rank, cell)
  for (int at = 0; at < ArenaCells; ++at) {
    if (dist[at] < 0) continue;
    const int c0 = at / ArenaRows, r0 = at % ArenaRows;
    const std::int8_t code = s.Cell(c0, r0);
    bool useful = code == CellItemBomb || code == CellItemRange || code == CellItemSpeed;
    bool hitsVictim = c0 == vc.Column && r0 == vc.Row;
    if (code != CellBomb)
      for (int d = 0; d < 4; ++d)
        for (int k = 1; k <= h.FlameRange; ++k) {
          const int c = c0 + Dc[d] * k, r = r0 + Dr[d] * k;
          const std::int8_t there = CellAt(s, c, r);
          if (c == vc.Column && r == vc.Row) hitsVictim = true;
          if (IsIntactBrick(there) && blast[c * ArenaRows + r] >= Far) useful = true;
          if (!IsPassable(there)) break;
        }
    if (useful || hitsVictim) found.push_back({hitsVictim ? -1 : dist[at], at});
  }
  std::sort(found.begin(), found.end());
  std::vector<CellPos> sites;
  for (const auto& [rank, at] : found) {
    if (sites.size() >= most) break;
    sites.push_back({at / ArenaRows, at % ArenaRows});
  }
  return sites;
}

// One move of the plan from the line's position: go to the site (waiting
// on the way while it is still shut); an item is taken there, else a bomb
// dropped as soon as one is in hand; then get clear of every blast.
bool Play(Line& line, int hunter, CellPos site) {
  if (!line.WalkTo(site)) return line.Ended() == Line::End::Killed;
  const ServerState& s = line.State();
  for (int wait = 0; s.Slots[hunter].BombsLeft <= 0; ++wait) {
    if (wait >= 80 || !line.StandsClear()) return false;
    if (line.Step(CmdIdle) != Line::End::Going) return line.Ended() == Line::End::Killed;
  }
  const int before = s.Slots[hunter].BombsLeft;
  if (line.Step(CmdIdle | BombBit) != Line::End::Going) return line.Ended() == Line::End::Killed;
  if (s.Slots[hunter].BombsLeft >= before) return false;
  CellPos safe{};
  if (!line.SafeCell(safe) || !line.WalkTo(safe)) return line.Ended() == Line::End::Killed;
  return true;
}

// The earliest kill the search finds from the match start `start` (taken
// at `now`), in milliseconds after it; 0 when none within limitMs.
std::uint32_t SearchKill(const ServerState& start, std::uint32_t now, int hunter, int victim,
                         std::size_t width, std::uint32_t limitMs) {
  constexpr std::size_t SitesPerMove = 10;
  Line line(hunter, victim, now);
  std::vector<Node> beam(1), next;
  beam[0].State = start;
  std::uint32_t best = 0;
  std::unordered_set<std::uint64_t> seen;
  for (int depth = 0; depth < 60 && !beam.empty(); ++depth) {
    next.clear();
    seen.clear();
    for (const Node& node : beam) {
      line.Restore(node.State, node.T);
      const std::vector<CellPos> sites = Sites(line, hunter, victim, SitesPerMove);
      for (CellPos site : sites) {
        line.Restore(node.State, node.T);
        const bool played = Play(line, hunter, site);
        if (line.Ended() == Line::End::Killed) {
          if (best == 0 || line.T() < best) best = line.T();
          continue;
        }
        if (!played || line.Ended() == Line::End::Lost || line.T() >= limitMs) continue;
        const int estimate = Estimate(line.State(), hunter, victim);
        if (estimate < 0) continue;
        const int f = static_cast<int>(line.T() / PeriodMs) + estimate;
        if (best != 0 && f >= static_cast<int>(best / PeriodMs)) continue;
        if (!seen.insert(Key(line.State(), hunter) ^ line.T()).second) continue;
        next.push_back({line.State(), line.T(), f});
      }
    }
    if (next.size() > width) {
      std::nth_element(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(width), next.end(),
                       [](const Node& a, const Node& b) { return a.F < b.F; });
      next.resize(width);
    }
    beam.swap(next);
  }
  return best;
}

struct Options {
  unsigned Matches = 20;
  std::uint32_t Seed = 1;
  bot::Level Level = bot::Level::Hard;
  std::vector<std::size_t> Widths = {40, 200};
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "-m") o.Matches = static_cast<unsigned>(std::atoi(v));
    else if (a == "-s") o.Seed = static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10));
    else if (a == "-w") {
      o.Widths.clear();
      for (const char* at = v; *at;) {
        char* end = nullptr;
        const long width = std::strtol(at, &end, 10);
        if (end == at || width < 1) return false;
        o.Widths.push_back(static_cast<std::size_t>(width));
        at = *end == ',' ? end + 1 : end;
        if (*end && *end != ',') return false;
      }
    } else if (a == "-l") {
      if (!bot::ParseLevel(v, o.Level, true)) return false;
    } else return false;
  }
  return o.Matches > 0 && !o.Widths.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: kill_limit [-m matches] [-s seed] [-l level] [-w width,width,...]\n");
    return 2;
  }
  std::vector<double> ratios;
  std::vector<std::uint32_t> limits, bots;
  unsigned done = 0;
  std::printf("match  hunter-start  victim-start  limit(s)  %s(s)  ratio\n",
              bot::LevelName(o.Level));
  const bool played = PlayAgainstStill(o.Level, o.Seed, o.Matches, [&](const StillMatch& m) {
    std::uint32_t limit = 0;
    for (std::size_t width : o.Widths) {
      const std::uint32_t found =
          SearchKill(m.Start, m.StartNow + PeriodMs / 2, m.Hunter, m.Still, width, MatchMs);
      if (found != 0 && (limit == 0 || found < limit)) limit = found;
    }
    const std::uint32_t bot = m.Log.FirstDeath[m.Still] ? m.Log.FirstDeath[m.Still] : MatchMs;
    const CellPos hc = CellOfPosition(m.Start.Slots[m.Hunter].X, m.Start.Slots[m.Hunter].Y);
    const CellPos vc = CellOfPosition(m.Start.Slots[m.Still].X, m.Start.Slots[m.Still].Y);
    ++done;
    if (limit == 0) {
      std::printf("%5u  (%2d,%2d)       (%2d,%2d)       none      %6.1f   -\n", done, hc.Column,
                  hc.Row, vc.Column, vc.Row, bot / 1000.0);
      return;
    }
    limits.push_back(limit);
    bots.push_back(bot);
    ratios.push_back(static_cast<double>(bot) / limit);
    std::printf("%5u  (%2d,%2d)       (%2d,%2d)       %6.1f    %6.1f   %.2f\n", done, hc.Column,
                hc.Row, vc.Column, vc.Row, limit / 1000.0, bot / 1000.0, ratios.back());
    std::fflush(stdout);
  });
  if (!played) {
    std::fprintf(stderr, "kill_limit: the game could not be played\n");
    return 1;
  }
  auto median = [](auto values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return static_cast<double>(values[values.size() / 2]);
  };
  std::printf("median: limit %.1f s, %s %.1f s, ratio %.2f over %zu matches (seed %u)\n",
              median(limits) / 1000.0, bot::LevelName(o.Level), median(bots) / 1000.0,
              median(ratios), ratios.size(), o.Seed);
  return 0;
}
