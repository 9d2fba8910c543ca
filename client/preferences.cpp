/*
 * Turns the loaded settings into ClientPreferences, with the fallback values and a readable line
 * for each value it cannot use. Each getter writes its complaint into one shared string; Note
 * keeps only non-empty ones, and std::exchange empties the string before the next getter.
 * Out-of-range numbers are replaced by their defaults after reading.
 */
#include "client/preferences.h"

#include <utility>

namespace bg {

namespace {

void Note(std::vector<std::string>& problems, const std::string& problem) {
  if (!problem.empty()) problems.push_back(problem);
}

}  // namespace

ClientPreferences ReadPreferences(const Settings& settings, std::vector<std::string>& problems,
                                  bool launched) {
  ClientPreferences p;
  std::string problem;
  p.Fullscreen = settings.GetBool(GroupClient, KeyFullscreen, DefaultFullscreen, &problem);
  // std::exchange hands the text to Note and leaves the string empty, so one complaint is never
  // reported again after a later, clean getter.
  Note(problems, std::exchange(problem, {}));
  p.Messages = settings.GetBool(GroupClient, KeyMessages, DefaultMessages, &problem);
  Note(problems, std::exchange(problem, {}));
  p.ServerWatch = settings.GetBool(GroupClient, KeyServerWatch, launched, &problem);
  Note(problems, std::exchange(problem, {}));
  p.AskBeforeLeaving = settings.GetBool(GroupClient, KeyAskBeforeLeaving, launched, &problem);
  Note(problems, std::exchange(problem, {}));
  p.PingAlways = settings.GetBool(GroupClient, KeyPingAlways, DefaultPingAlways, &problem);
  Note(problems, std::exchange(problem, {}));

  // The KeySettings table is indexed by action, so it must hold exactly one entry per action.
  static_assert(KeySettingCount == ActionCount);
  std::string names[ActionCount];
  for (int a = 0; a < ActionCount; ++a)
    names[a] = settings.GetString(GroupKeys, KeySettings[a].Key, "");
  std::vector<std::string> keyProblems;
  // Key complaints are held back: they are reported only with one seat, since BindSeats judges
  // several seats' keys together.
  p.Keys = BindKeys(names, keyProblems);

  p.SeatCount = settings.GetInt(GroupSeats, KeySeatCount, DefaultSeatCount, &problem);
  Note(problems, std::exchange(problem, {}));
  if (p.SeatCount < 1 || p.SeatCount > MaxSeats) {
    problems.push_back("[seats] count " + std::to_string(p.SeatCount) + " is outside 1.." +
                       std::to_string(MaxSeats) + "; one player");
    p.SeatCount = DefaultSeatCount;
  }
  // With several seats their keys are judged together (BindSeats), once.
  if (p.SeatCount == 1)
    for (const std::string& line : keyProblems) problems.push_back("[keys] " + line);
  // Runs only with several seats. Seat 0 reads the plain keys group, the others their own seat
  // groups.
  for (int s = 0; s < p.SeatCount && p.SeatCount > 1; ++s) {
    const std::string group = s == 0 ? GroupKeys : SeatGroup(s);
    SeatRequest request;
    for (int a = 0; a < ActionCount; ++a)
      request.Keys[a] = settings.GetString(group.c_str(), KeySettings[a].Key, "");
    request.Show = settings.GetString(group.c_str(), KeyShow, "");
    if (s == 0) {
      request.Pad = p.PadIndexGiven ? p.Pad.Index : NoPad;
    } else {
      request.Pad = settings.GetInt(group.c_str(), KeySeatPad, NoPad, &problem);
      Note(problems, std::exchange(problem, {}));
    }
    p.Seats.push_back(request);
    // Seat 0's name stays empty because the first seat is named elsewhere; the default counts from
    // one, so seat 1 gets "Player 2".
    p.SeatNames.push_back(
        s == 0 ? ""
               : settings.GetString(group.c_str(), KeyName, "Player " + std::to_string(s + 1)));
  }

  p.PadIndexGiven = settings.Has(GroupGamepad, KeyPadIndex);
  p.Pad.Index = settings.GetInt(GroupGamepad, KeyPadIndex, DefaultPadIndex, &problem);
  Note(problems, std::exchange(problem, {}));
  if (p.Pad.Index < 0) {
    problems.push_back("[gamepad] index " + std::to_string(p.Pad.Index) +
                       " is negative; using pad " + std::to_string(DefaultPadIndex));
    p.Pad.Index = DefaultPadIndex;
    p.PadIndexGiven = false;  // the default pad, missing, is no error
  }
  p.Pad.BombButtons = settings.GetIntList(GroupGamepad, KeyPadBomb, DefaultPadBomb, &problem);
  Note(problems, std::exchange(problem, {}));
  // One bad button replaces the whole list with the default, and the break keeps it to a single
  // line.
  for (int b : p.Pad.BombButtons)
    if (b < 0 || b > 255) {
      problems.push_back("[gamepad] bomb: button " + std::to_string(b) +
                         " is no button; using 0;1;2;3");
      p.Pad.BombButtons = DefaultPadBomb;
      break;
    }
  p.Pad.DeadZone = settings.GetInt(GroupGamepad, KeyDeadZone, DefaultDeadZone, &problem);
  Note(problems, std::exchange(problem, {}));
  if (p.Pad.DeadZone < 0 || p.Pad.DeadZone > MaxDeadZone) {
    problems.push_back("[gamepad] dead_zone " + std::to_string(p.Pad.DeadZone) +
                       " is outside 0..32767; using " + std::to_string(DefaultDeadZone));
    p.Pad.DeadZone = DefaultDeadZone;
  }
  return p;
}

ClientPreferences LoadPreferences(const std::string& path, std::vector<std::string>& problems,
                                  bool launched) {
  Settings settings;
  // A failed load adds its error text, yet reading still goes on, so every getter falls back to
  // its default.
  if (!settings.Load(path)) problems.push_back(settings.Error());
  return ReadPreferences(settings, problems, launched);
}

}  // namespace bg
