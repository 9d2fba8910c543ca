// How each level plays: one row of the level table per level, the three a
// player chooses and the reference opponents the tournament measures them
// against. Every level sees only what a client sees.
#pragma once

#include <cstdint>

namespace bg::bot {

enum class Level : std::uint8_t {
  Easy,    // thinks slowly, now and then steps wrong, seldom bombs to trap
  Normal,  // clears bricks, collects items, bombs players it meets
  Hard,    // hunts: searches its moves and drops against the others' worst replies
  // Reference opponents for the tournament; the program does not offer them.
  Idle,      // stands still
  Wanderer,  // walks at random
  Dodger,    // never bombs, flees danger, takes items
  Duelist,   // normal, closing in on the nearest player, foreseeing chains, slower to react
};
inline constexpr int PlayerLevels = 3;  // the levels a player may choose
inline constexpr int LevelCount = 7;
// "easy", "normal", "hard", and with `references` also "idle", "wanderer",
// "dodger", "duelist"; false for anything else.
bool ParseLevel(const char* text, Level& level, bool references = false);
const char* LevelName(Level level);

// What a decision weighs, in points of a cell's score.
struct Weights {
  int Brick = 10;        // a brick a bomb here would break
  int BurntItem = -6;    // an item a bomb here would burn
  int Player = 40;       // a player in a bomb's reach
  int LackingExit = 12;  // more for each of three ways out the player lacks
  int ItemBomb = 60;     // items worth walking to
  int ItemRange = 60;
  int ItemSpeed = 60;
  int PerCell = 3;       // cost of each cell of the way there
  int KeepPlan = 4;      // the goal chosen last time
  int PerCellApart = 4;  // closing in on a player: cost per cell between us
};

struct Temper {
  Weights Scores;
  // Others' bombs younger than this go unnoticed (flames are always seen).
  std::uint32_t ReactionMs = 0;
  int MisstepOneIn = 0;  // one step in this many goes astray; 0: never
  bool Moves = true;     // false: stands still
  bool Wanders = false;  // walks at random, heeding nothing
  bool Bombs = true;     // drops bombs at all
  bool Flees = true;     // runs from flames it sees coming
  int EscapeMargin = 6;  // ticks to spare on the way out of our own bomb
  // Ticks to spare on either side of others' flames on a way out planned
  // before a drop (a flight takes such a way first when it has one).
  int SpareTicks = 0;
  bool ForeseesChains = false;  // sees the bomb it drops set off by others' flames
  bool KeepsRefuge = false;     // flees on to the refuge it chose while the way is open
  bool FearsAnswer = false;     // drops only where a way out stays if a player near bombs back
  int MinBombValue = 1;         // a bomb worth less is not worth the walk or the drop
  std::uint32_t ThinkMs = 0;    // a new decision at most this often; the last one goes on
  bool ClosesIn = false;        // with nothing else to do, walks up to the nearest player
  bool Searches = false;  // weighs its drops by a search of the others' replies (bot/goals.cpp)
};

const Temper& TemperOf(Level level);

}  // namespace bg::bot
