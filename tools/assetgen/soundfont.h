// The game's own instruments as a SoundFont 2 file: for each tune, exactly
// the General MIDI programs it plays and a drum kit with the keys of its
// drums, synthesised from instruments.txt like the sound effects, so the
// tune sounds the same wherever it is played and the player holds a few
// hundred kilobytes of samples instead of a whole General MIDI set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/assetgen/music.h"

namespace assetgen {

// Melodic samples sound at 441 Hz, a period of exactly 100 samples, so a loop
// of whole periods closes without a click; the file calls that pitch A4 a
// little sharp (3.9 cents).
inline constexpr int InstrumentPeriod = 100;

struct Instrument {
  bool Drum = false;
  int Number = 0;  // General MIDI program 1..128, or the drum's key
  std::string Name;
  std::vector<std::int16_t> Samples;
  int LoopStart = -1, LoopEnd = -1;  // in samples; no loop when negative
  // Volume envelope in milliseconds, the sustain level in centibels below
  // full, and the attenuation of the whole instrument in centibels.
  int Attack = 0, Hold = 0, Decay = 0, Sustain = 0, Release = 100, Attenuation = 0;
};

// instruments.txt: "instrument PROGRAM NAME key=value..." or "drum KEY NAME
// key=value..." starts an instrument; "tone" and "noise" lines as in
// sounds.txt add its layers.
std::vector<Instrument> ReadInstruments(const std::string& path);

// The SoundFont for one tune: the instruments its tracks use, or Fail naming
// a program that instruments.txt does not define.
std::vector<std::uint8_t> EncodeSoundFont(const std::vector<Instrument>& instruments,
                                          const Music& music, const std::string& name);

}  // namespace assetgen
