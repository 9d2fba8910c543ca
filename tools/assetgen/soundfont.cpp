/*
 * Reads instrument and drum definitions, renders their layers into samples through AddLayer, and
 * writes a SoundFont 2 bank holding only what a given tune uses. ReadInstruments parses each
 * header line's envelope keys and gathers the tone and noise lines beneath it into a shared mix,
 * which Finish turns into 16-bit samples and optional loop points when the next header or the end
 * arrives. EncodeSoundFont asks Choose for the presets the tune's tracks need and stores each
 * chosen instrument's samples once. It then writes the sample, preset, instrument and generator
 * records, each list closed by its terminal record, inside RIFF chunks.
 */
#include "tools/assetgen/soundfont.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "tools/assetgen/sound.h"
#include "tools/assetgen/source.h"

namespace assetgen {

namespace {

// Generator numbers of the SoundFont 2.01 format.
enum Generator : std::uint16_t {
  AttackVolEnv = 34,
  HoldVolEnv = 35,
  DecayVolEnv = 36,
  SustainVolEnv = 37,
  ReleaseVolEnv = 38,
  InstrumentGen = 41,
  KeyRange = 43,
  InitialAttenuation = 48,
  SampleId = 53,
  SampleModes = 54,
};

// Bank number the presets for percussion use.
constexpr int DrumBank = 128;
// Original key recorded for melodic samples.
constexpr int RootKey = 69;          // A4
constexpr int PitchCorrection = -4;  // 441 Hz is 3.9 cents above A4
constexpr int SampleGuard = 46;      // zero points the format wants after every sample
// Tracks on this channel are treated as drums: their notes pick drum keys instead of a program.
constexpr int DrumChannel = 10;

void Finish(const SourceFile& file, std::vector<Instrument>& instruments,
            std::vector<std::int32_t>& mix, int loopMs) {
  // Nothing to finish before the first header line.
  if (instruments.empty()) return;
  Instrument& instrument = instruments.back();
  if (mix.empty()) Fail(file.Path + ": instrument " + instrument.Name + " has no layers");
  // Same clamp as ReadSounds, to -32767..32767.
  for (std::int32_t value : mix)
    instrument.Samples.push_back(static_cast<std::int16_t>(std::clamp(value, -32767, 32767)));
  mix.clear();
  if (loopMs < 0) return;
  // The loop runs over whole periods, from the first period boundary after
  // loopMs to the last one before the held layers fade (5 ms).
  const int size = static_cast<int>(instrument.Samples.size());
  // start is loopMs in samples rounded up to a multiple of InstrumentPeriod; end is the sample
  // count less 220, rounded down. The loop must span at least four periods or reading fails.
  const int start =
      (loopMs * SampleRate / 1000 + InstrumentPeriod - 1) / InstrumentPeriod * InstrumentPeriod;
  const int end = (size - SampleRate / 200) / InstrumentPeriod * InstrumentPeriod;
  if (end - start < 4 * InstrumentPeriod)
    Fail(file.Path + ": instrument " + instrument.Name + " is too short for its loop");
  instrument.LoopStart = start;
  instrument.LoopEnd = end;
}

// Timecents of a time in milliseconds; 0 ms is the shortest time there is.
std::int16_t Timecents(int ms) {
  // 1200 * log2(seconds), clamped to -12000..8000; e.g. 1000 ms gives 0, 500 ms gives -1200 and 10
  // ms about -7973.
  if (ms <= 0) return -12000;
  return static_cast<std::int16_t>(
      std::clamp(std::lround(1200.0 * std::log2(ms / 1000.0)), -12000L, 8000L));
}

void PutName(std::vector<std::uint8_t>& out, const std::string& name) {
  // A fixed 20-byte field keeping at most 19 characters, so a zero always ends the name.
  for (std::size_t i = 0; i < 20; ++i)
    out.push_back(i < name.size() && i < 19 ? static_cast<std::uint8_t>(name[i]) : 0);
}

void PutChunk(std::vector<std::uint8_t>& out, const char* id,
              const std::vector<std::uint8_t>& body) {
  out.insert(out.end(), id, id + 4);
  PutLE32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  // An odd body gets a pad byte that the size field does not count.
  if (body.size() % 2) out.push_back(0);
}

std::vector<std::uint8_t> List(const char* type, const std::vector<std::uint8_t>& chunks) {
  // A LIST chunk's body is its four-letter type followed by the sub-chunks.
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), chunks.begin(), chunks.end());
  std::vector<std::uint8_t> out;
  PutChunk(out, "LIST", body);
  return out;
}

std::vector<std::uint8_t> Text(const std::string& text) {
  std::vector<std::uint8_t> out(text.begin(), text.end());
  out.push_back(0);
  // Zero-terminated, then padded to an even length.
  if (out.size() % 2) out.push_back(0);
  return out;
}

// One generator record: the operator, then the amount, each written as 16 bits.
struct Gen {
  std::uint16_t Oper;
  std::uint16_t Amount;
};

// The generators of one instrument zone, in the order the format asks for:
// the key range first, the sample last.
std::vector<Gen> ZoneGenerators(const Instrument& instrument, int sampleIndex) {
  std::vector<Gen> gens;
  if (instrument.Drum) {
    const auto key = static_cast<std::uint16_t>(instrument.Number);
    // The low byte is the lowest key and the high byte the highest, both the drum's key, so this
    // zone sounds only on that key.
    gens.push_back({KeyRange, static_cast<std::uint16_t>(key | (key << 8))});
  }
  // Negative timecents are stored as 16-bit two's complement.
  gens.push_back({AttackVolEnv, static_cast<std::uint16_t>(Timecents(instrument.Attack))});
  gens.push_back({HoldVolEnv, static_cast<std::uint16_t>(Timecents(instrument.Hold))});
  gens.push_back({DecayVolEnv, static_cast<std::uint16_t>(Timecents(instrument.Decay))});
  // Sustain is already in centibels, so it is written as is.
  gens.push_back({SustainVolEnv, static_cast<std::uint16_t>(instrument.Sustain)});
  gens.push_back({ReleaseVolEnv, static_cast<std::uint16_t>(Timecents(instrument.Release))});
  // Attenuation 0 is left out rather than written.
  if (instrument.Attenuation)
    gens.push_back({InitialAttenuation, static_cast<std::uint16_t>(instrument.Attenuation)});
  // Mode 1 loops continuously; 0 plays the sample once.
  gens.push_back({SampleModes, static_cast<std::uint16_t>(instrument.LoopStart >= 0 ? 1 : 0)});
  gens.push_back({SampleId, static_cast<std::uint16_t>(sampleIndex)});
  return gens;
}

// The file's layout: each preset has one zone naming one instrument; each
// instrument has one zone per sample (the drum kit one per key).
struct Bank {
  // Program is the zero-based number the file stores; BankNumber is 0 or DrumBank.
  struct Preset {
    std::string Name;
    int Program, BankNumber;
    std::vector<const Instrument*> Zones;
  };
  std::vector<Preset> Presets;
};

Bank Choose(const std::vector<Instrument>& instruments, const Music& music) {
  // std::set keeps programs and drum keys unique and ascending, which fixes the order of presets
  // and kit zones.
  std::set<int> programs, drumKeys;
  for (const MusicTrack& track : music.Tracks) {
    if (track.Channel == DrumChannel) {
      for (const MusicNote& note : track.Notes) drumKeys.insert(note.Key);
    } else {
      programs.insert(track.Program);
    }
  }
  // Looks up the definition for a program or drum key; one the tune needs but instruments.txt
  // lacks goes to Fail.
  auto find = [&](bool drum, int number) -> const Instrument* {
    for (const Instrument& instrument : instruments)
      if (instrument.Drum == drum && instrument.Number == number) return &instrument;
    Fail(std::string("instruments.txt has no ") +
         (drum ? "drum for key " : "instrument for program ") + std::to_string(number));
  };
  // When program 1 is unused, an extra preset at file program 0 reuses the lowest used program's
  // instrument; e.g. programs {5, 30} give presets default at 0, then 4 and 29.
  Bank bank;
  // Channels start on program 1 until the tune chooses: without a preset
  // there, the synthesiser warns once for every channel the tune leaves alone.
  if (!programs.empty() && !programs.count(1))
    bank.Presets.push_back({"default", 0, 0, {find(false, *programs.begin())}});
  // Programs are one-based in instruments.txt; the preset stores program - 1.
  for (int program : programs) {
    const Instrument* instrument = find(false, program);
    bank.Presets.push_back({instrument->Name, program - 1, 0, {instrument}});
  }
  if (!drumKeys.empty()) {
    // The kit is program 0 of the drum bank, with one zone per key the tune uses.
    Bank::Preset kit{"drums", 0, DrumBank, {}};
    for (int key : drumKeys) kit.Zones.push_back(find(true, key));
    bank.Presets.push_back(kit);
  }
  return bank;
}

// The envelope's keys in an instrument line, with the largest value each takes
// (milliseconds, or centibels for sustain and attenuation).
struct EnvelopeKey {
  const char* Name;
  // Member pointer to the Instrument field this key sets.
  int Instrument::*Field;
  long Max;
};
constexpr EnvelopeKey EnvelopeKeys[] = {
    {"attack", &Instrument::Attack, 10000},   {"hold", &Instrument::Hold, 10000},
    {"decay", &Instrument::Decay, 20000},     {"sustain", &Instrument::Sustain, 1440},
    {"release", &Instrument::Release, 20000}, {"attenuation", &Instrument::Attenuation, 1440}};

}  // namespace

std::vector<Instrument> ReadInstruments(const std::string& path) {
  SourceFile file = ReadSource(path);
  std::vector<Instrument> instruments;
  std::vector<std::int32_t> mix;
  int loopMs = -1;
  for (std::size_t i = 0; i < file.Lines.size(); ++i) {
    std::vector<std::string> words = Words(file.Lines[i]);
    if (words.empty()) continue;
    // Header lines need a number and a name; any further words are key=value settings.
    if ((words[0] == "instrument" || words[0] == "drum") && words.size() >= 3) {
      // Finish runs with the previous instrument's loopMs, before it is reset below.
      Finish(file, instruments, mix, loopMs);
      Instrument instrument;
      instrument.Drum = words[0] == "drum";
      instrument.Number = static_cast<int>(
          ParseNumber(file, i, words[1], instrument.Drum ? 0 : 1, instrument.Drum ? 127 : 128));
      instrument.Name = words[2];
      for (const Instrument& other : instruments)
        if (other.Drum == instrument.Drum && other.Number == instrument.Number)
          Fail(file, i, "defined twice");
      loopMs = -1;
      for (std::size_t k = 3; k < words.size(); ++k) {
        const std::size_t equals = words[k].find('=');
        if (equals == std::string::npos) Fail(file, i, "expected key=value: " + words[k]);
        const std::string key = words[k].substr(0, equals), value = words[k].substr(equals + 1);
        // loop applies only to melodic instruments; on a drum line it is reported as an unknown
        // key.
        if (key == "loop" && !instrument.Drum) {
          loopMs = static_cast<int>(ParseNumber(file, i, value, 0, 5000));
          continue;
        }
        const EnvelopeKey* known = nullptr;
        for (const EnvelopeKey& e : EnvelopeKeys)
          if (key == e.Name) known = &e;
        if (!known) Fail(file, i, "unknown key: " + key);
        // Each value is bounded by its key's Max in EnvelopeKeys, and a repeated key keeps the
        // last value.
        instrument.*(known->Field) = static_cast<int>(ParseNumber(file, i, value, 0, known->Max));
      }
      instruments.push_back(instrument);
    } else if (words[0] == "tone" || words[0] == "noise") {
      // Tone and noise lines add to the latest instrument's mix.
      if (instruments.empty()) Fail(file, i, "a layer before the first instrument");
      AddLayer(file, i, words, mix);
    } else {
      Fail(file, i, "expected: instrument PROGRAM name, drum KEY name, tone ..., or noise ...");
    }
  }
  Finish(file, instruments, mix, loopMs);
  return instruments;
}

std::vector<std::uint8_t> EncodeSoundFont(const std::vector<Instrument>& instruments,
                                          const Music& music, const std::string& name) {
  const Bank bank = Choose(instruments, music);

  // Samples: each used instrument once, in the order of first use.
  std::vector<const Instrument*> samples;
  std::map<const Instrument*, int> sampleIndex;
  // emplace succeeds only the first time an instrument is seen, so one shared by several presets
  // is stored once.
  for (const Bank::Preset& preset : bank.Presets)
    for (const Instrument* zone : preset.Zones)
      if (sampleIndex.emplace(zone, static_cast<int>(samples.size())).second)
        samples.push_back(zone);

  std::vector<std::uint8_t> smpl, shdr;
  for (const Instrument* instrument : samples) {
    // Offsets in shdr count 16-bit sample points, not bytes.
    const auto start = static_cast<std::uint32_t>(smpl.size() / 2);
    for (std::int16_t sample : instrument->Samples)
      PutLE16(smpl, static_cast<std::uint16_t>(sample));
    // 46 zeros follow each sample, and end points at the first of them.
    for (int k = 0; k < SampleGuard; ++k) PutLE16(smpl, 0);
    const auto end = start + static_cast<std::uint32_t>(instrument->Samples.size());
    const bool loops = instrument->LoopStart >= 0;
    PutName(shdr, instrument->Name);
    PutLE32(shdr, start);
    PutLE32(shdr, end);
    // Loop points are offsets into the sample made absolute; without a loop the fields repeat
    // start and end.
    PutLE32(shdr, loops ? start + static_cast<std::uint32_t>(instrument->LoopStart) : start);
    PutLE32(shdr, loops ? start + static_cast<std::uint32_t>(instrument->LoopEnd) : end);
    PutLE32(shdr, SampleRate);
    // Drums record their own key as the original pitch, so they play unshifted on that key;
    // melodic samples use A4 with the correction.
    shdr.push_back(static_cast<std::uint8_t>(instrument->Drum ? instrument->Number : RootKey));
    shdr.push_back(static_cast<std::uint8_t>(
        static_cast<std::int8_t>(instrument->Drum ? 0 : PitchCorrection)));
    PutLE16(shdr, 0);  // no linked sample
    PutLE16(shdr, 1);  // mono
  }
  // Terminal sample header: the name plus 26 zero bytes fill the 46-byte record.
  PutName(shdr, "EOS");
  shdr.resize(shdr.size() + 26, 0);

  // One instrument per preset, its zones as the preset lists them.
  std::vector<std::uint8_t> phdr, pbag, pgen, inst, ibag, igen;
  int pgenCount = 0, ibagCount = 0, igenCount = 0;
  // Preset p owns bag p, generator p and instrument p, since each preset has exactly one of each;
  // that generator's amount is the instrument index.
  for (std::size_t p = 0; p < bank.Presets.size(); ++p) {
    const Bank::Preset& preset = bank.Presets[p];
    PutName(phdr, preset.Name);
    // Name, program, bank, bag index and three zero 32-bit fields make the 38-byte preset record.
    PutLE16(phdr, static_cast<std::uint32_t>(preset.Program));
    PutLE16(phdr, static_cast<std::uint32_t>(preset.BankNumber));
    PutLE16(phdr, static_cast<std::uint32_t>(p));  // its one bag
    PutLE32(phdr, 0);
    PutLE32(phdr, 0);
    PutLE32(phdr, 0);
    PutLE16(pbag, static_cast<std::uint32_t>(pgenCount));
    PutLE16(pbag, 0);
    PutLE16(pgen, InstrumentGen);
    PutLE16(pgen, static_cast<std::uint32_t>(p));
    ++pgenCount;

    PutName(inst, preset.Name);
    // Each instrument record points at its first bag, and each bag at its first generator, so
    // these counts run on across all instruments.
    PutLE16(inst, static_cast<std::uint32_t>(ibagCount));
    for (const Instrument* zone : preset.Zones) {
      PutLE16(ibag, static_cast<std::uint32_t>(igenCount));
      PutLE16(ibag, 0);
      ++ibagCount;
      for (const Gen& gen : ZoneGenerators(*zone, sampleIndex[zone])) {
        PutLE16(igen, gen.Oper);
        PutLE16(igen, gen.Amount);
        ++igenCount;
      }
    }
  }
  // Each list ends with a terminal record pointing past the last entry.
  PutName(phdr, "EOP");
  PutLE16(phdr, 0);
  PutLE16(phdr, 0);
  PutLE16(phdr, static_cast<std::uint32_t>(bank.Presets.size()));
  phdr.resize(phdr.size() + 12, 0);
  PutLE16(pbag, static_cast<std::uint32_t>(pgenCount));
  PutLE16(pbag, 0);
  // A terminal generator record is four zero bytes.
  pgen.resize(pgen.size() + 4, 0);
  PutName(inst, "EOI");
  PutLE16(inst, static_cast<std::uint32_t>(ibagCount));
  PutLE16(ibag, static_cast<std::uint32_t>(igenCount));
  PutLE16(ibag, 0);
  igen.resize(igen.size() + 4, 0);
  // One all-zero 10-byte modulator record serves as the terminal entry, leaving every bag without
  // modulators.
  const std::vector<std::uint8_t> noModulators(10, 0);

  std::vector<std::uint8_t> info, sdta, pdta;
  std::vector<std::uint8_t> version;
  // ifil version 2.1.
  PutLE16(version, 2);
  PutLE16(version, 1);
  PutChunk(info, "ifil", version);
  PutChunk(info, "isng", Text("EMU8000"));
  PutChunk(info, "INAM", Text(name));
  PutChunk(info, "ISFT", Text("Blastgrid assetgen"));
  PutChunk(sdta, "smpl", smpl);
  // The pdta sub-chunks go in the order the format fixes.
  PutChunk(pdta, "phdr", phdr);
  PutChunk(pdta, "pbag", pbag);
  PutChunk(pdta, "pmod", noModulators);
  PutChunk(pdta, "pgen", pgen);
  PutChunk(pdta, "inst", inst);
  PutChunk(pdta, "ibag", ibag);
  PutChunk(pdta, "imod", noModulators);
  PutChunk(pdta, "igen", igen);
  PutChunk(pdta, "shdr", shdr);

  // The RIFF form type sfbk, followed by the INFO, sdta and pdta lists.
  std::vector<std::uint8_t> body = {'s', 'f', 'b', 'k'};
  for (const auto& list : {List("INFO", info), List("sdta", sdta), List("pdta", pdta)})
    body.insert(body.end(), list.begin(), list.end());
  std::vector<std::uint8_t> out;
  PutChunk(out, "RIFF", body);
  return out;
}

}  // namespace assetgen
