// Sound effects synthesised from layers of tones and filtered noise, all in
// integer arithmetic so that every build writes the same samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/assetgen/source.h"

namespace assetgen {

inline constexpr int SampleRate = 44100;

struct SoundEffect {
  int Number = 0;
  std::string Name;
  std::vector<std::int16_t> Samples;  // mono
};

// sounds.txt: "sound N name" starts an effect; each following "tone ..." or
// "noise ..." line adds a layer described by key=value words.
std::vector<SoundEffect> ReadSounds(const std::string& path);

std::vector<std::uint8_t> EncodeWav(const SoundEffect& sound);

// Mixes the layer that a "tone" or "noise" line of words describes into mix
// (32-bit sums, clamped when written out), growing it as needed.
void AddLayer(const SourceFile& file, std::size_t lineIndex, const std::vector<std::string>& words,
              std::vector<std::int32_t>& mix);

// Frequency in milli-hertz of a note name such as "C6", "F#4" or "Bb3", or -1.
std::int64_t NoteMilliHertz(const std::string& name);

}  // namespace assetgen
