#include "bot/levels.h"

#include <cstring>

#include "bot/danger.h"

namespace bg::bot {
namespace {

// The level table, one row per Level in order.
constexpr Temper Tempers[LevelCount] = {
    // Easy: notices others' bombs late, thinks anew only every 0.45 s, now
    // and then steps astray, cares little for items or players, and leaves
    // its own bombs with room to spare.
    {.Scores = {.Player = 8, .LackingExit = 0, .ItemBomb = 15, .ItemRange = 15, .ItemSpeed = 15},
     .ReactionMs = 450,
     .MisstepOneIn = 6,
     .EscapeMargin = 20,
     .ThinkMs = 450},
    // Normal: clears bricks, collects items, bombs the players it meets.
    {.Scores = {}, .ClosesIn = true},
    // Hard: the search picks its drops; the goals only lead it there.
    {.Scores = {},
     .EscapeMargin = 6,
     .SpareTicks = SpareTicks,
     .ForeseesChains = true,
     .KeepsRefuge = true,
     .FearsAnswer = true,
     .MinBombValue = 10,
     .ClosesIn = true,
     .Searches = true},
    // Idle.
    {.Scores = {}, .Moves = false, .Bombs = false},
    // Wanderer.
    {.Scores = {}, .Wanders = true, .Bombs = false, .Flees = false},
    // Dodger: items only, never a bomb.
    {.Scores = {}, .Bombs = false, .ForeseesChains = true, .KeepsRefuge = true},
    // Duelist: normal, closing in, foreseeing chains, reacting after 200 ms.
    {.Scores = {}, .ReactionMs = 200, .ForeseesChains = true, .ClosesIn = true},
};

constexpr const char* LevelNames[LevelCount] = {"easy",     "normal", "hard",   "idle",
                                                "wanderer", "dodger", "duelist"};

}  // namespace

bool ParseLevel(const char* text, Level& level, bool references) {
  for (int i = 0; i < (references ? LevelCount : PlayerLevels); ++i)
    if (std::strcmp(text, LevelNames[i]) == 0) {
      level = static_cast<Level>(i);
      return true;
    }
  return false;
}

const char* LevelName(Level level) { return LevelNames[static_cast<int>(level)]; }

const Temper& TemperOf(Level level) { return Tempers[static_cast<int>(level)]; }

}  // namespace bg::bot
