/*
 * Synthesises sound effects and instrument samples from text lines using only integer arithmetic.
 * Each tone or noise line goes through KeyValues and ParseLayer into a Layer, and RenderLayer adds
 * it sample by sample into a shared 32-bit mix. ReadSounds gathers the layers of each effect and
 * clamps the mix to 16-bit samples when the next sound line or the end of the file arrives.
 * Oscillator phases are 32-bit fractions of a cycle, while glides and envelopes are Q15 values in
 * which 32768 stands for one. EncodeWav wraps finished samples in a mono 16-bit PCM WAV file.
 */
#include "tools/assetgen/sound.h"

#include "tools/assetgen/source.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace assetgen {

namespace {

enum class Wave { Sine, Square, Triangle, Saw, Noise };

// One layer's settings as ParseLayer fills them; the defaults stand for every key a line leaves
// out.
struct Layer {
  Wave Shape = Wave::Sine;
  int Start = 0;     // ms
  int Length = 100;  // ms
  int Volume = 50;   // percent of full scale
  int Attack = 2;    // ms
  int Decay = 1;     // envelope exponent after the attack; 0 holds and fades at the end
  std::int64_t Freq = 440000, To = -1;  // milli-hertz; To < 0: no sweep
  int Sweep = 1;                        // exponent of the pitch glide
  int Duty = 50;                        // percent, square only
  int VibratoRate = 0;                  // Hz
  int VibratoDepth = 0;                 // per mille of the frequency
  // CutoffTo < 0 keeps the cutoff fixed at Cutoff, and no filtering or cutoff glide happens while
  // Cutoff is 0.
  int Cutoff = 0, CutoffTo = -1;        // Hz of the low-pass; 0: none
  // Number of one-pole stages in series, 1 or 2, matching the two filter states RenderLayer keeps.
  int Poles = 1;
  // Noise generator seed; RenderLayer replaces 0 with 1 because the xorshift generator would stay
  // at 0.
  std::uint32_t Seed = 1;
};

// Q15 power of (num / den).
std::int64_t PowerQ15(std::int64_t num, std::int64_t den, int exponent) {
  // Multiplies 32768 by num / den once per exponent, truncating at each step; exponent 0 gives
  // 32768. E.g. num 1, den 2, exponent 2 gives 32768, then 16384, then 8192.
  std::int64_t value = 32768;
  for (int k = 0; k < exponent; ++k) value = value * num / den;
  return value;
}

// Sine of a 16-bit phase in Q15, by Bhaskara's rational approximation.
std::int64_t SineQ15(std::uint32_t phase16) {
  const std::int64_t half = 32768;
  // u is the position within the current half cycle, and the formula is 16x(pi - x) / (5 pi^2 -
  // 4x(pi - x)) with pi scaled to 32768. E.g. u = 16384 gives p = 2^28 and 16 * 2^28 * 32767 /
  // 2^32 = 32767, the peak.
  std::int64_t u = phase16 % half;
  std::int64_t p = u * (half - u);
  std::int64_t value = 16 * p * 32767 / (5 * half * half - 4 * p);
  // The second half of the cycle repeats the first half negated.
  return phase16 < half ? value : -value;
}

std::int64_t WaveQ15(Wave shape, std::uint32_t phase, int duty) {
  // Only the top 16 bits of the 32-bit phase pick the point in the cycle.
  std::uint32_t top = phase >> 16;
  switch (shape) {
    case Wave::Sine: return SineQ15(top);
    case Wave::Square:
      // High for the first duty percent of the cycle, at plus or minus 24000; duty 50 switches at
      // 32768.
      return top < static_cast<std::uint32_t>(duty) * 65536u / 100u ? 24000 : -24000;
    case Wave::Triangle:
      // Rises from -32768 to about 32766 over the first half and falls back over the second.
      return top < 32768 ? static_cast<std::int64_t>(top) * 2 - 32768
                         : 32767 - (static_cast<std::int64_t>(top) - 32768) * 2;
    // Scaled by 3/4, giving -24576..24575.
    case Wave::Saw: return (static_cast<std::int64_t>(top) - 32768) * 3 / 4;
    // Noise is produced in RenderLayer, so here it yields 0.
    case Wave::Noise: break;
  }
  return 0;
}

// Q16 coefficient of a one-pole low-pass: w / (1 + w), w = 2 pi fc / rate.
std::int64_t LowPassQ16(std::int64_t cutoff) {
  // 6283 is 2 pi times 1000, and the 1000 in the denominator cancels it; e.g. a 1000 Hz cutoff
  // gives 65536 * 6283000 / 50383000, about 8172.
  std::int64_t w = 6283 * cutoff;
  return 65536 * w / (1000LL * SampleRate + w);
}

void RenderLayer(const Layer& layer, std::vector<std::int32_t>& mix) {
  // Times in ms become sample counts at SampleRate, and length is at least one sample.
  const std::int64_t start = static_cast<std::int64_t>(layer.Start) * SampleRate / 1000;
  const std::int64_t length =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(layer.Length) * SampleRate / 1000);
  const std::int64_t attack = static_cast<std::int64_t>(layer.Attack) * SampleRate / 1000;
  const std::int64_t release = SampleRate / 200;  // 5 ms for held layers
  // The mix grows to reach the end of this layer, so layers may start anywhere and overlap.
  if (mix.size() < static_cast<std::size_t>(start + length))
    mix.resize(static_cast<std::size_t>(start + length), 0);
  const std::int64_t to = layer.To < 0 ? layer.Freq : layer.To;
  const int cutoffTo = layer.CutoffTo < 0 ? layer.Cutoff : layer.CutoffTo;
  // phase and vibratoPhase are fractions of a cycle in 32 bits and wrap once per cycle.
  std::uint32_t phase = 0, vibratoPhase = 0, noise = layer.Seed ? layer.Seed : 1;
  std::int64_t filtered[2] = {0, 0};
  for (std::int64_t t = 0; t < length; ++t) {
    std::int64_t raw;
    if (layer.Shape == Wave::Noise) {
      // One xorshift32 step; raw takes the top 16 bits, centred on zero.
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      raw = static_cast<std::int64_t>(noise >> 16) - 32768;
    } else {
      // Pitch glide: from + (to - from) * (t / length)^sweep.
      std::int64_t glide = PowerQ15(t, length, layer.Sweep);
      // With sweep 1 the glide is linear; larger sweeps stay near Freq longer and move late.
      std::int64_t freq = layer.Freq + (to - layer.Freq) * glide / 32768;
      if (layer.VibratoRate > 0) {
        std::int64_t lfo = WaveQ15(Wave::Triangle, vibratoPhase, 50);
        // Scales freq by 1 + depth / 1000 * lfo / 32768, so depth 500 swings it by up to half
        // either way.
        freq += freq * layer.VibratoDepth * lfo / (1000LL * 32768);
        // Adding rate * 2^32 / SampleRate per sample completes VibratoRate cycles each second.
        vibratoPhase += static_cast<std::uint32_t>(
            (static_cast<std::uint64_t>(layer.VibratoRate) << 32) / SampleRate);
      }
      raw = WaveQ15(layer.Shape, phase, layer.Duty);
      // The increment is freq / SampleRate of a cycle as a 32-bit fraction; e.g. 440000 mHz gives
      // about 42852281 per sample.
      phase += static_cast<std::uint32_t>((static_cast<std::uint64_t>(freq) << 32) /
                                          (1000ULL * SampleRate));
    }
    if (layer.Cutoff > 0) {
      // The cutoff moves linearly from Cutoff to cutoffTo over the layer.
      std::int64_t cutoff = layer.Cutoff + (cutoffTo - layer.Cutoff) * t / length;
      std::int64_t a = LowPassQ16(cutoff);
      std::int64_t input = raw;
      // Each pole filters the previous pole's output, and filtered keeps its state from sample to
      // sample; it has two entries because poles is limited to 1..2.
      for (int pole = 0; pole < layer.Poles; ++pole) {
        filtered[pole] += (input - filtered[pole]) * a / 65536;
        input = filtered[pole];
      }
      raw = input;
    }
    std::int64_t envelope;  // Q15
    if (t < attack) {
      // Linear ramp from 0 to full over the attack samples.
      envelope = 32768 * t / std::max<std::int64_t>(1, attack);
    } else if (layer.Decay == 0) {
      // Decay 0 holds full level and fades linearly over the last 5 ms, 220 samples.
      envelope = t >= length - release ? 32768 * (length - t) / release : 32768;
    } else {
      // Otherwise the level is ((length - t) / (length - attack))^Decay: full just after the
      // attack, near 0 at the end.
      envelope = PowerQ15(length - t, length - attack, layer.Decay);
    }
    // Envelope first, then volume percent; the sum stays in 32 bits and is clamped only when the
    // effect is written out.
    mix[static_cast<std::size_t>(start + t)] +=
        static_cast<std::int32_t>(raw * envelope / 32768 * layer.Volume / 100);
  }
}

std::map<std::string, std::string> KeyValues(const SourceFile& file, std::size_t i,
                                             const std::vector<std::string>& words) {
  std::map<std::string, std::string> values;
  for (std::size_t k = 1; k < words.size(); ++k) {
    // words[0] is the line's keyword and is skipped; a repeated key keeps its last value.
    std::size_t equals = words[k].find('=');
    if (equals == std::string::npos || equals == 0)
      Fail(file, i, "expected key=value: " + words[k]);
    values[words[k].substr(0, equals)] = words[k].substr(equals + 1);
  }
  return values;
}

Layer ParseLayer(const SourceFile& file, std::size_t i, const std::vector<std::string>& words) {
  Layer layer;
  std::map<std::string, std::string> values = KeyValues(file, i, words);
  // take parses a key if present and erases it, so whatever is left at the end is an unknown key.
  auto take = [&](const char* key, int& field, long low, long high) {
    auto found = values.find(key);
    if (found == values.end()) return;
    field = static_cast<int>(ParseNumber(file, i, found->second, low, high));
    values.erase(found);
  };
  auto takeFreq = [&](const char* key, std::int64_t& field) {
    auto found = values.find(key);
    if (found == values.end()) return;
    std::int64_t note = NoteMilliHertz(found->second);
    // A note name such as A4 wins; otherwise the value is whole hertz 1..20000, stored in
    // milli-hertz.
    field = note >= 0 ? note : ParseNumber(file, i, found->second, 1, 20000) * 1000;
    values.erase(found);
  };
  // Noise lines never erase a wave key, so wave=... on a noise line is reported as unknown.
  if (words[0] == "noise") {
    layer.Shape = Wave::Noise;
  } else {
    std::string shape = values.count("wave") ? values["wave"] : "sine";
    values.erase("wave");
    if (shape == "sine") layer.Shape = Wave::Sine;
    else if (shape == "square") layer.Shape = Wave::Square;
    else if (shape == "triangle") layer.Shape = Wave::Triangle;
    else if (shape == "saw") layer.Shape = Wave::Saw;
    else Fail(file, i, "wave is sine, square, triangle or saw");
  }
  take("start", layer.Start, 0, 5000);
  take("length", layer.Length, 1, 5000);
  take("volume", layer.Volume, 0, 100);
  take("attack", layer.Attack, 0, 5000);
  take("decay", layer.Decay, 0, 8);
  takeFreq("freq", layer.Freq);
  takeFreq("to", layer.To);
  take("sweep", layer.Sweep, 1, 8);
  take("duty", layer.Duty, 1, 99);
  take("vibrato", layer.VibratoRate, 0, 100);
  take("depth", layer.VibratoDepth, 0, 500);
  take("cutoff", layer.Cutoff, 0, 20000);
  take("cutoffto", layer.CutoffTo, 1, 20000);
  take("poles", layer.Poles, 1, 2);
  // The seed passes through an int because take writes int fields.
  int seed = 1;
  take("seed", seed, 1, 2000000000);
  layer.Seed = static_cast<std::uint32_t>(seed);
  if (layer.Attack > layer.Length) Fail(file, i, "attack longer than the layer");
  // Leftover keys come out in sorted order, so the alphabetically first one is named.
  if (!values.empty()) Fail(file, i, "unknown key: " + values.begin()->first);
  return layer;
}

}  // namespace

void AddLayer(const SourceFile& file, std::size_t lineIndex, const std::vector<std::string>& words,
              std::vector<std::int32_t>& mix) {
  RenderLayer(ParseLayer(file, lineIndex, words), mix);
}

std::int64_t NoteMilliHertz(const std::string& name) {
  // Octave 4, C to B, in milli-hertz (equal temperament, A4 = 440 Hz).
  static const std::int64_t octave4[12] = {261626, 277183, 293665, 311127, 329628, 349228,
                                           369994, 391995, 415305, 440000, 466164, 493883};
  static const int letters[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  // letters gives each letter's semitone above C; a following # or b shifts it by one.
  if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return -1;
  int semitone = letters[name[0] - 'A'];
  std::size_t k = 1;
  if (name[k] == '#') semitone += 1, ++k;
  else if (name[k] == 'b') semitone -= 1, ++k;
  // Exactly one octave digit 0..8 must end the name, so names such as C10 or C# give -1.
  if (k + 1 != name.size() || name[k] < '0' || name[k] > '8') return -1;
  int octave = name[k] - '0';
  // Accidentals may cross the octave: Cb4 becomes B3 and B#4 becomes C5.
  if (semitone < 0) semitone += 12, octave -= 1;
  if (semitone > 11) semitone -= 12, octave += 1;
  std::int64_t value = octave4[semitone];
  // Each octave up doubles the octave-4 value and each one down halves it with truncation; e.g. A5
  // is 880000 and C3 is 130813.
  for (; octave > 4; --octave) value *= 2;
  for (; octave < 4; ++octave) value /= 2;
  return value;
}

std::vector<SoundEffect> ReadSounds(const std::string& path) {
  SourceFile file = ReadSource(path);
  std::vector<SoundEffect> sounds;
  std::vector<std::int32_t> mix;
  // Turns the finished effect's mix into samples clamped to -32767..32767, then empties the mix
  // for the next effect.
  auto finish = [&]() {
    if (sounds.empty()) return;
    if (mix.empty()) Fail(path + ": sound " + sounds.back().Name + " has no layers");
    for (std::int32_t value : mix) {
      sounds.back().Samples.push_back(static_cast<std::int16_t>(std::clamp(value, -32767, 32767)));
    }
    mix.clear();
  };
  for (std::size_t i = 0; i < file.Lines.size(); ++i) {
    std::vector<std::string> words = Words(file.Lines[i]);
    if (words.empty()) continue;
    // A sound line needs at least a number and a name; shorter ones fall through to the error
    // below.
    if (words[0] == "sound" && words.size() >= 3) {
      finish();
      int number = static_cast<int>(ParseNumber(file, i, words[1], 0, 9));
      // Numbers 0..9 must appear in order, so a file holds at most ten effects.
      if (number != static_cast<int>(sounds.size()))
        Fail(file, i, "sounds are numbered 0, 1, 2, ... in order");
      sounds.push_back(SoundEffect{number, words[2], {}});
    } else if (words[0] == "tone" || words[0] == "noise") {
      if (sounds.empty()) Fail(file, i, "a layer before the first \"sound\" line");
      AddLayer(file, i, words, mix);
    } else {
      Fail(file, i, "expected: sound N name, tone key=value..., or noise key=value...");
    }
  }
  finish();
  return sounds;
}

std::vector<std::uint8_t> EncodeWav(const SoundEffect& sound) {
  // Two bytes per mono 16-bit sample; the RIFF size counts the 36 header bytes after it plus the
  // data.
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(sound.Samples.size() * 2);
  std::vector<std::uint8_t> out;
  PutTag(out, "RIFF");
  PutLE32(out, 36 + dataBytes);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutLE32(out, 16);
  PutLE16(out, 1);  // PCM
  PutLE16(out, 1);  // mono
  PutLE32(out, SampleRate);
  PutLE32(out, SampleRate * 2);  // bytes per second
  PutLE16(out, 2);               // bytes per sample frame
  PutLE16(out, 16);              // bits per sample
  PutTag(out, "data");
  PutLE32(out, dataBytes);
  // Casting to unsigned keeps each sample's two's complement bits.
  for (std::int16_t sample : sound.Samples) PutLE16(out, static_cast<std::uint16_t>(sample));
  return out;
}

}  // namespace assetgen
