// The background tune: tracks of note patterns from music.txt written as a
// Standard MIDI File (format 1: a conductor track, then one track per part).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

struct MusicNote {
  int Tick = 0;
  int Length = 0;  // ticks
  int Key = 60;    // MIDI note number
  int Velocity = 96;
};

struct MusicTrack {
  std::string Name;
  int Channel = 1;  // 1..16; 10 is percussion
  int Program = 1;  // General MIDI program 1..128
  int Volume = 100, Pan = 64, Reverb = 40;
  std::vector<MusicNote> Notes;
  int EndTick = 0;
};

struct Music {
  int Tempo = 120;    // quarter notes per minute
  int Division = 96;  // ticks per quarter note
  std::vector<MusicTrack> Tracks;
};

Music ReadMusic(const std::string& path);
std::vector<std::uint8_t> EncodeMidi(const Music& music);

}  // namespace assetgen
