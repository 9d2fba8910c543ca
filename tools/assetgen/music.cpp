/*
 * Parses music.txt into tracks of timed notes and encodes them as a Standard MIDI File. ReadMusic
 * walks the lines with one current track (the last one added) and at most one open pattern; note
 * tokens go through AddToken, which appends notes at the pattern's running length, while play
 * lines only record pattern names. Only after every line is read is each track's play order
 * resolved into absolute ticks, so a play line may name a pattern defined further down in the same
 * track. EncodeMidi turns each track into Events that TrackChunk sorts by tick and writes with
 * delta times.
 */
#include "tools/assetgen/music.h"

#include "tools/assetgen/source.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace assetgen {

namespace {

// Ticks per quarter note; a whole note (length 1) is 4 * 96 = 384 ticks and an eighth is 48.
constexpr int Division = 96;
constexpr int BarTicks = 4 * Division;  // every tune is in 4/4

// General MIDI percussion keys by one capital letter.
int DrumKey(char letter) {
  switch (letter) {
    case 'K': return 36;  // bass drum
    case 'S': return 38;  // snare
    case 'L': return 39;  // hand clap
    case 'H': return 42;  // closed hi-hat
    case 'P': return 44;  // pedal hi-hat
    case 'O': return 46;  // open hi-hat
    case 'T': return 45;  // low tom
    case 'M': return 48;  // high-mid tom
    case 'C': return 49;  // crash cymbal
    case 'R': return 51;  // ride cymbal
    default: return -1;
  }
}

// "c4" (middle C, 60), "f#5", "bb3"; -1 if the word is no pitch.
int PitchKey(const std::string& word) {
  // Semitone offset of each letter from C, indexed by letter minus 'a'; A is 9 because the octave
  // number counts from C.
  static const int letters[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  // A single capital that DrumKey knows is returned as a percussion key, so drum patterns write K
  // or S with no octave.
  if (word.size() == 1 && DrumKey(word[0]) >= 0) return DrumKey(word[0]);
  if (word.size() < 2 || word[0] < 'a' || word[0] > 'g') return -1;
  int key = letters[word[0] - 'a'];
  std::size_t k = 1;
  if (word[k] == '#') key += 1, ++k;
  else if (word[k] == 'b') key -= 1, ++k;
  // Exactly one octave digit 0..8 must remain after the optional sharp or flat.
  if (k + 1 != word.size() || word[k] < '0' || word[k] > '8') return -1;
  // Octave 4 starts at 60: c4 gives 0 + 12 * 5 = 60, f#5 gives 6 + 72 = 78, bb3 gives 10 + 48 =
  // 58.
  return key + 12 * (word[k] - '0' + 1);
}

// Length is the running end in ticks and becomes the start tick of the next token.
struct Pattern {
  std::vector<MusicNote> Notes;  // ticks from the pattern's start
  int Length = 0;
};

struct TrackSource {
  MusicTrack Track;
  std::map<std::string, Pattern> Patterns;
  // Order holds pattern names in play order with repeats already expanded; OrderLines keeps each
  // entry's source line so a later error points at the play line.
  std::vector<std::string> Order;
  std::vector<std::size_t> OrderLines;
};

// One token: pitches joined by '+', then '/' length, optional '.' (dotted)
// and '!' (accent). Rests are "r/len". Bar lines "|" check the position.
void AddToken(const SourceFile& file, std::size_t i, const std::string& token, Pattern& pattern,
              int velocity) {
  if (token == "|") {
    // A bar line only checks the position and adds no time; with 384 ticks per bar, a quarter plus
    // an eighth (144 ticks) before | fails.
    if (pattern.Length % BarTicks != 0) Fail(file, i, "bar line in the middle of a bar");
    return;
  }
  std::size_t slash = token.find('/');
  if (slash == std::string::npos) Fail(file, i, "note without a length: " + token);
  std::string pitches = token.substr(0, slash), length = token.substr(slash + 1);
  bool accent = false, dotted = false;
  // Suffixes are stripped from the end in either order, so 4.! and 4!. both mean a dotted,
  // accented quarter.
  while (!length.empty() && (length.back() == '!' || length.back() == '.')) {
    (length.back() == '!' ? accent : dotted) = true;
    length.pop_back();
  }
  int ticks = 0;
  // Only these exact strings match; 8 gives 384 / 8 = 48 ticks, and any other text leaves ticks at
  // 0.
  for (int denominator : {1, 2, 4, 8, 16, 32}) {
    if (length == std::to_string(denominator)) ticks = 4 * Division / denominator;
  }
  if (ticks == 0) Fail(file, i, "length is 1, 2, 4, 8, 16 or 32: " + token);
  // Dotting adds half: 8. is 48 + 24 = 72 ticks, 4. is 96 + 48 = 144.
  if (dotted) ticks += ticks / 2;
  if (pitches != "r") {
    std::size_t begin = 0;
    // Splits on '+', so c4+e4+g4 adds three notes at the same tick with the same length; an empty
    // piece, as after a trailing '+', is not a pitch and fails.
    while (begin <= pitches.size()) {
      std::size_t plus = pitches.find('+', begin);
      std::string pitch =
          pitches.substr(begin, plus == std::string::npos ? std::string::npos : plus - begin);
      int key = PitchKey(pitch);
      if (key < 0 || key > 127) Fail(file, i, "not a pitch: " + pitch);
      pattern.Notes.push_back(
          MusicNote{pattern.Length, ticks, key, std::min(127, velocity + (accent ? 24 : 0))});
      if (plus == std::string::npos) break;
      begin = plus + 1;
    }
  }
  // The pattern advances once per token, so chord notes share one start and a rest only moves
  // time.
  pattern.Length += ticks;
}

}  // namespace

Music ReadMusic(const std::string& path) {
  SourceFile file = ReadSource(path);
  Music music;
  music.Division = Division;
  std::vector<TrackSource> tracks;
  Pattern* pattern = nullptr;
  // Applies to notes parsed after the track line that set it; each new track resets it to 96.
  int velocity = 96;
  for (std::size_t i = 0; i < file.Lines.size(); ++i) {
    std::vector<std::string> words = Words(file.Lines[i]);
    if (words.empty()) continue;
    if (words[0] == "tempo" && words.size() == 2) {
      // Tempo is global; a later tempo line replaces an earlier one.
      music.Tempo = static_cast<int>(ParseNumber(file, i, words[1], 30, 300));
    } else if (words[0] == "track" && words.size() >= 2) {
      TrackSource source;
      source.Track.Name = words[1];
      velocity = 96;
      for (std::size_t k = 2; k < words.size(); ++k) {
        std::size_t equals = words[k].find('=');
        std::string key = words[k].substr(0, equals);
        // A word without '=' gets an empty value, which is passed to ParseNumber for the known
        // keys.
        std::string value = equals == std::string::npos ? "" : words[k].substr(equals + 1);
        if (key == "channel")
          source.Track.Channel = static_cast<int>(ParseNumber(file, i, value, 1, 16));
        else if (key == "program")
          source.Track.Program = static_cast<int>(ParseNumber(file, i, value, 1, 128));
        else if (key == "volume")
          source.Track.Volume = static_cast<int>(ParseNumber(file, i, value, 0, 127));
        else if (key == "pan")
          source.Track.Pan = static_cast<int>(ParseNumber(file, i, value, 0, 127));
        else if (key == "reverb")
          source.Track.Reverb = static_cast<int>(ParseNumber(file, i, value, 0, 127));
        else if (key == "velocity")
          velocity = static_cast<int>(ParseNumber(file, i, value, 1, 127));
        else Fail(file, i, "unknown track setting: " + words[k]);
      }
      tracks.push_back(source);
      // Notes after a track line need a new pattern line first; this also drops the pointer before
      // later track pushes can move the vector's elements.
      pattern = nullptr;
    } else if (words[0] == "pattern" && words.size() >= 2) {
      if (tracks.empty()) Fail(file, i, "a pattern before the first track");
      std::string name = words[1];
      // A trailing colon is accepted, so "pattern intro:" and "pattern intro" name the same
      // pattern.
      if (!name.empty() && name.back() == ':') name.pop_back();
      if (tracks.back().Patterns.count(name)) Fail(file, i, "pattern defined twice: " + name);
      // Pattern names are per track; std::map does not move its elements on insert, so this
      // pointer survives later patterns being added to the same track.
      pattern = &tracks.back().Patterns[name];
      for (std::size_t k = 2; k < words.size(); ++k)
        AddToken(file, i, words[k], *pattern, velocity);
    } else if (words[0] == "play") {
      if (tracks.empty()) Fail(file, i, "\"play\" before the first track");
      for (std::size_t k = 1; k < words.size(); ++k) {
        std::string name = words[k];
        int repeat = 1;
        std::size_t star = name.find('*');
        if (star != std::string::npos) {
          // name*N appends the pattern N times (1..64); verse*4 adds four entries, each tagged
          // with this line.
          repeat = static_cast<int>(ParseNumber(file, i, name.substr(star + 1), 1, 64));
          name = name.substr(0, star);
        }
        for (int r = 0; r < repeat; ++r) {
          tracks.back().Order.push_back(name);
          tracks.back().OrderLines.push_back(i);
        }
      }
      pattern = nullptr;
    } else if (pattern != nullptr) {
      for (const std::string& token : words) AddToken(file, i, token, *pattern, velocity);
    } else {
      Fail(file, i, "expected tempo, track, pattern, play, or the notes of a pattern");
    }
  }
  if (tracks.empty()) Fail(path + ": no tracks");
  for (TrackSource& source : tracks) {
    int tick = 0;
    for (std::size_t k = 0; k < source.Order.size(); ++k) {
      auto found = source.Patterns.find(source.Order[k]);
      if (found == source.Patterns.end())
        Fail(file, source.OrderLines[k], "no pattern " + source.Order[k]);
      // Every played pattern must fill whole bars, so each following pattern starts on a bar line.
      if (found->second.Length % BarTicks != 0) {
        Fail(file, source.OrderLines[k], "pattern " + source.Order[k] + " is not whole bars");
      }
      // Notes are copied by value and shifted by the running tick, leaving the stored pattern at
      // its own offsets for later repeats.
      for (MusicNote note : found->second.Notes) {
        note.Tick += tick;
        source.Track.Notes.push_back(note);
      }
      tick += found->second.Length;
    }
    // EndTick is the sum of the played pattern lengths, not the last note's end.
    source.Track.EndTick = tick;
    music.Tracks.push_back(source.Track);
  }
  for (const MusicTrack& track : music.Tracks) {
    // All tracks must match the first track's length; the message gives both lengths in bars.
    if (track.EndTick != music.Tracks[0].EndTick) {
      Fail(path + ": track " + track.Name + " is " + std::to_string(track.EndTick / BarTicks) +
           " bars long, track " + music.Tracks[0].Name + " " +
           std::to_string(music.Tracks[0].EndTick / BarTicks));
    }
  }
  return music;
}

namespace {

// MIDI variable-length number: 7 bits per byte, most significant group first, high bit set on
// every byte but the last. 200 becomes 0x81 0x48; five bytes cover any 32-bit value.
void PutVariable(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[5];
  int count = 0;
  bytes[count++] = value & 0x7F;
  while ((value >>= 7) != 0) bytes[count++] = static_cast<std::uint8_t>((value & 0x7F) | 0x80);
  while (count > 0) out.push_back(bytes[--count]);
}

struct Event {
  int Tick;
  int Order;  // at one tick: controls first, then note-offs, then note-ons
  std::vector<std::uint8_t> Bytes;
};

std::vector<std::uint8_t> TrackChunk(std::vector<Event> events, int endTick) {
  // stable_sort keeps insertion order among equal (Tick, Order) pairs, so the controls at tick 0
  // stay in the order they were added. Note-offs (2) sorting before note-ons (3) release a
  // repeated key before it is struck again.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return std::tie(a.Tick, a.Order) < std::tie(b.Tick, b.Order);
  });
  std::vector<std::uint8_t> body;
  int last = 0;
  for (const Event& event : events) {
    PutVariable(body, static_cast<std::uint32_t>(event.Tick - last));
    body.insert(body.end(), event.Bytes.begin(), event.Bytes.end());
    last = event.Tick;
  }
  // The end-of-track event lands at endTick, so every chunk has the same length; if the last event
  // is already later, the delta is 0.
  PutVariable(body, static_cast<std::uint32_t>(std::max(0, endTick - last)));
  body.insert(body.end(), {0xFF, 0x2F, 0x00});  // end of track
  std::vector<std::uint8_t> chunk{'M', 'T', 'r', 'k'};
  // The chunk length counts only the body that follows the MTrk tag and this 4-byte field.
  PutBE32(chunk, static_cast<std::uint32_t>(body.size()));
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

Event NameEvent(const std::string& name) {
  // Meta event 3 (track name): its length, then the name.
  Event event{0, 0, std::vector<std::uint8_t>(3 + name.size())};
  event.Bytes[0] = 0xFF;
  event.Bytes[1] = 0x03;
  event.Bytes[2] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), event.Bytes.begin() + 3);
  return event;
}

}  // namespace

std::vector<std::uint8_t> EncodeMidi(const Music& music) {
  std::vector<std::uint8_t> out{'M', 'T', 'h', 'd'};
  PutBE32(out, 6);
  // Header body of length 6: format 1, a track count that includes the conductor track, then ticks
  // per quarter.
  PutBE16(out, 1);  // format 1
  PutBE16(out, static_cast<std::uint32_t>(music.Tracks.size() + 1));
  PutBE16(out, static_cast<std::uint32_t>(music.Division));
  // ReadMusic makes all tracks equally long, so the first track's end serves every chunk.
  const int endTick = music.Tracks.empty() ? 0 : music.Tracks[0].EndTick;

  // Microseconds per quarter note: tempo 120 gives 500000, written as three big-endian bytes in
  // the tempo meta event.
  std::uint32_t microseconds = 60000000u / static_cast<std::uint32_t>(music.Tempo);
  std::vector<Event> conductor{
      NameEvent("Blastgrid"),
      {0,
       1,
       {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microseconds >> 16),
        static_cast<std::uint8_t>(microseconds >> 8), static_cast<std::uint8_t>(microseconds)}},
      {0, 2, {0xFF, 0x58, 0x04, 4, 2, 24, 8}}};  // 4/4
  std::vector<std::uint8_t> chunk = TrackChunk(conductor, endTick);
  out.insert(out.end(), chunk.begin(), chunk.end());

  for (const MusicTrack& track : music.Tracks) {
    // Source channels 1..16 become 0..15 in the low nibble of each status byte.
    const std::uint8_t channel = static_cast<std::uint8_t>(track.Channel - 1);
    // Channel 10 is General MIDI percussion, for which no program change is sent.
    const bool drums = track.Channel == 10;
    std::vector<Event> events{NameEvent(track.Name)};
    if (!drums)
      events.push_back({0,
                        1,
                        {static_cast<std::uint8_t>(0xC0 | channel),
                         static_cast<std::uint8_t>(track.Program - 1)}});
    // Controllers 7, 10 and 91 set volume, pan and reverb send, all at tick 0.
    events.push_back(
        {0,
         1,
         {static_cast<std::uint8_t>(0xB0 | channel), 7, static_cast<std::uint8_t>(track.Volume)}});
    events.push_back(
        {0,
         1,
         {static_cast<std::uint8_t>(0xB0 | channel), 10, static_cast<std::uint8_t>(track.Pan)}});
    events.push_back(
        {0,
         1,
         {static_cast<std::uint8_t>(0xB0 | channel), 91, static_cast<std::uint8_t>(track.Reverb)}});
    for (const MusicNote& note : track.Notes) {
      // Melodic notes sound for seven eighths of their length, drums briefly.
      int gate = drums ? std::min(note.Length, Division / 4) : std::max(1, note.Length * 7 / 8);
      const auto key = static_cast<std::uint8_t>(note.Key);
      events.push_back({note.Tick,
                        3,
                        {static_cast<std::uint8_t>(0x90 | channel), key,
                         static_cast<std::uint8_t>(note.Velocity)}});
      // Order 2 puts this note-off before a note-on of the same key starting at the same tick.
      events.push_back({note.Tick + gate, 2, {static_cast<std::uint8_t>(0x80 | channel), key, 64}});
    }
    chunk = TrackChunk(events, endTick);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

}  // namespace assetgen
