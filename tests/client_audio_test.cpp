/*
 * Tests the audio setup in a fresh mkdtemp directory that each test makes current, using SDL's
 * dummy audio driver. SetUpAudio is given effect and music flags that it clears when effects or
 * music cannot be had, and it reports each such line through a callback the fixture collects.
 * Effects are read from Blastgrid0..3.wav in the working directory. Music comes from the sheet
 * path with .mid, otherwise from the working directory. The fixture writes tiny WAV and MIDI files
 * itself, and TearDown calls ShutDownAudio before SDL_Quit, then restores the old directory before
 * removing the temporary one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/assets/audio.h"
#include "tests/client_sdl_leaks.h"

using namespace bg;
namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Appends v little-endian, as RIFF and WAV fields require.
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 10 ms mono 16-bit tick.
void WriteWav(const fs::path& path) {
  // 441 samples at 44100 Hz last 10 ms; 882 data bytes, so the RIFF size is 36 + 882 = 918.
  const std::uint32_t samples = 441, dataBytes = samples * 2;
  std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
  Put32(b, 36 + dataBytes);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
  Put32(b, 16);
  b.insert(b.end(), {1, 0, 1, 0});  // PCM, one channel
  Put32(b, 44100);
  // The byte rate is 44100 × 2; block align 2 and 16 bits follow.
  Put32(b, 44100 * 2);
  b.insert(b.end(), {2, 0, 16, 0});
  for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
  Put32(b, dataBytes);
  for (std::uint32_t i = 0; i < samples; ++i)
    b.insert(b.end(), {0, static_cast<std::uint8_t>(i % 2 ? 0x10 : 0xF0)});
  WriteBytes(path, b);
}

// One track, one quarter note.
void WriteMidi(const fs::path& path) {
  // Format 0, one track, 96 ticks per quarter. The track holds a note-on for key 60, a note-off
  // 0x60 = 96 ticks later and the end-of-track meta event.
  WriteBytes(path, {'M',  'T',  'h', 'd', 0,    0,    0,  6,  0,    0,    0,    1,    0,   96,  //
                    'M',  'T',  'r', 'k', 0,    0,    0,  13,                                   //
                    0x00, 0x90, 60,  100, 0x60, 0x80, 60, 0,  0x00, 0xFF, 0x2F, 0x00, 0x00});
}

class Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    std::string pattern = std::string(BG_TEST_TMP) + "/audio-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, hence the writable buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Becoming the current directory makes the relative names SetUpAudio uses resolve here.
    fs::current_path(dir_);
    // No sound card is needed, nor heard.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
  }
  // TearDown runs even after a test has already shut audio down.
  void TearDown() override {
    ShutDownAudio(audio_);
    SDL_Quit();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void WriteEffects(std::initializer_list<int> numbers) {
    for (int n : numbers) WriteWav(dir_ / ("Blastgrid" + std::to_string(n) + ".wav"));
  }
  // This overload is not gtest's SetUp; it sets the flags, calls SetUpAudio with them and records
  // every reported line.
  void SetUp(bool effects, bool music, const std::string& sheetPath = "./Blastgrid.bmp") {
    effects_ = effects;
    music_ = music;
    SetUpAudio(audio_, effects_, music_, sheetPath,
               [this](const char* text) { lines_.push_back(text); });
  }
  static bool DeviceIsOpen() {
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    // Mix_QuerySpec returns 0 while no device is open.
    return Mix_QuerySpec(&frequency, &format, &channels) != 0;
  }

  fs::path old_, dir_;
  AudioState audio_;
  bool effects_ = true, music_ = false;
  std::vector<std::string> lines_;
};

}  // namespace

TEST(MusicPath, ReplacesTheSheetsLastThreeCharacters) {
  // Only the last three characters change: bmp becomes mid, and mid becomes sf2 for the sound
  // font.
  EXPECT_EQ(MusicPathOf("./Blastgrid.bmp"), "./Blastgrid.mid");
  EXPECT_EQ(MusicPathOf("themes/winter/Blastgrid.bmp"), "themes/winter/Blastgrid.mid");
  EXPECT_EQ(SoundFontPathOf("themes/winter/Blastgrid.mid"), "themes/winter/Blastgrid.sf2");
}

TEST_F(Audio, OpensTheDeviceAndLoadsAllFourEffects) {
  WriteEffects({0, 1, 2, 3});
  // Music is off, so a present tune must still leave Music null.
  WriteMidi(dir_ / "Blastgrid.mid");  // not read without -m
  SetUp(true, false);
  EXPECT_TRUE(effects_);
  EXPECT_TRUE(DeviceIsOpen());
  for (Mix_Chunk* chunk : audio_.EffectTable) EXPECT_NE(chunk, nullptr);
  EXPECT_EQ(audio_.Music, nullptr);
  EXPECT_TRUE(lines_.empty());
  int frequency = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&frequency, &format, &channels);
  EXPECT_EQ(frequency, 44100);
  EXPECT_EQ(format, AUDIO_S16LSB);
  EXPECT_EQ(channels, 2);
  // Hostile sound numbers are ignored; real ones play.
  for (int n : {-1, 4, 255, 0, 3}) PlayEffect(audio_, n);
  RestartMusic(audio_);  // no music loaded: nothing to do
}

TEST_F(Audio, QuietOpensNothingAndReadsNoEffect) {
  SetUp(false, false);
  EXPECT_FALSE(effects_);
  EXPECT_FALSE(DeviceIsOpen());
  EXPECT_TRUE(lines_.empty()) << "-q is not a device failure";
  // PlayEffect must return quietly with no device open.
  PlayEffect(audio_, 0);
}

namespace {
// The atexit handler takes no arguments, so it finds the state through this global.
AudioState* ObservedAudio = nullptr;
void ReportLoadedEffects() {
  std::fprintf(stderr, "loaded:");
  // Prints 1 or 0 for each effect slot.
  for (Mix_Chunk* chunk : ObservedAudio->EffectTable) std::fprintf(stderr, " %d", chunk != nullptr);
  std::fprintf(stderr, "\n");
}
}  // namespace

TEST_F(Audio, MissingEffectEndsTheProcessAfterTheEarlierOnesLoaded) {
  // The threadsafe style reruns the test in a fresh process, so the child does its own fixture
  // SetUp.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteEffects({0, 1, 3});
  EXPECT_EXIT(
      {
        ObservedAudio = &audio_;
        std::atexit(ReportLoadedEffects);
        SetUp(true, false);
      },
      ::testing::ExitedWithCode(ExitNoEffect & 255), "loaded: 1 1 0 0");
}

TEST_F(Audio, MusicTable) {
  struct Case {
    const char* Name;
    bool Effects;
    const char* SheetPath;
    bool ThemeMusic, WorkingMusic;
    bool MusicOn;
    std::vector<std::string> Lines;
  } cases[] = {
      {"theme music", true, "theme/Blastgrid.bmp", true, false, true, {}},
      {"fallback to the working directory", true, "nothere/Blastgrid.bmp", false, true, true, {}},
      {"effects off, music alone", false, "./Blastgrid.bmp", false, true, true, {}},
      {"no music anywhere", true, "theme/Blastgrid.bmp", false, false, false, {"music disabled"}},
  };
  WriteEffects({0, 1, 2, 3});
  fs::create_directory(dir_ / "theme");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both tunes are removed first so no case inherits a file from the one before.
    fs::remove(dir_ / "theme" / "Blastgrid.mid");
    fs::remove(dir_ / "Blastgrid.mid");
    if (c.ThemeMusic) WriteMidi(dir_ / "theme" / "Blastgrid.mid");
    if (c.WorkingMusic) WriteMidi(dir_ / "Blastgrid.mid");
    lines_.clear();
    SetUp(c.Effects, true, c.SheetPath);
    EXPECT_EQ(music_, c.MusicOn);
    // When there is no tune anywhere, music is switched off and a single "music disabled" line is
    // reported.
    EXPECT_EQ(audio_.Music != nullptr, c.MusicOn);
    EXPECT_EQ(lines_, c.Lines);
    if (music_) {
      RestartMusic(audio_);
      EXPECT_TRUE(Mix_PlayingMusic());
      RestartMusic(audio_);  // again from the beginning
      EXPECT_TRUE(Mix_PlayingMusic());
    }
    ShutDownAudio(audio_);
    EXPECT_FALSE(DeviceIsOpen());
    // Fresh state for the next case, after the device has been shown closed.
    audio_ = AudioState{};
  }
}

// Loudness of what the mixer has sent to the device: the sum of the sample
// values' sizes, and how many samples.
std::atomic<std::int64_t> MixedLoudness{0}, MixedSamples{0};
// A post-mix callback run on the audio thread, hence the atomics. It reads 16-bit little-endian
// samples and counts both stereo channels, so 44100 samples are about half a second.
void MeasureMix(void*, Uint8* stream, int len) {
  std::int64_t sum = 0;
  for (int i = 0; i + 1 < len; i += 2)
    sum += std::abs(static_cast<Sint16>(stream[i] | stream[i + 1] << 8));
  MixedLoudness += sum;
  MixedSamples += len / 2;
}

// The game's tune and the instruments made for it, as the build writes them:
// the synthesiser is pointed at them unless the user named sound fonts. A
// tune loads even when its sound fonts do not, so what tells is the sound.
TEST_F(Audio, MusicPlaysWithTheInstrumentsBesideIt) {
  // The user's setting is saved so it can be put back after the cases.
  const char* saved = std::getenv("SDL_SOUNDFONTS");
  const std::string userFonts = saved ? saved : "";
  struct Case {
    const char* Name;
    const char* UserSetting;  // SDL_SOUNDFONTS, or null
    bool Broken;              // our file replaced by one that is no sound font
                              // (the user's own is a copy of ours)
    const char* Fonts;        // what the mixer is told to read
    bool Sounds;
  } cases[] = {
      {"our own", nullptr, false, "./Blastgrid.sf2", true},
      {"an empty setting is no choice", "", false, "./Blastgrid.sf2", true},
      {"the user's own", "./theirs.sf2", true, "./theirs.sf2", true},
      {"a broken file gives silence", nullptr, true, "./Blastgrid.sf2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::copy_file(fs::path(BG_GAME_DIR) / "Blastgrid.mid", dir_ / "Blastgrid.mid",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(BG_GAME_DIR) / "Blastgrid.sf2", dir_ / "theirs.sf2",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(BG_GAME_DIR) / "Blastgrid.sf2", dir_ / "Blastgrid.sf2",
                  fs::copy_options::overwrite_existing);
    // The tune file overwrites our sound font, so the font no longer is one; in the user's case,
    // theirs.sf2 remains a good copy.
    if (c.Broken) WriteMidi(dir_ / "Blastgrid.sf2");
    // The mixer heeds SDL_SOUNDFONTS with SDL_FORCE_SOUNDFONTS, or where the
    // system has no General MIDI set.
    unsetenv("SDL_SOUNDFONTS");
    unsetenv("SDL_FORCE_SOUNDFONTS");
    if (c.UserSetting) setenv("SDL_SOUNDFONTS", c.UserSetting, 1);
    // SDL_FORCE_SOUNDFONTS is set only for a non-empty setting, so an empty one leaves our own
    // file in force.
    if (c.UserSetting && *c.UserSetting) setenv("SDL_FORCE_SOUNDFONTS", "1", 1);
    // Clears the previous case's choice so SetUpAudio chooses again.
    Mix_SetSoundFonts(nullptr);
    SetUp(false, true);
    ASSERT_NE(Mix_GetSoundFonts(), nullptr);
    EXPECT_STREQ(Mix_GetSoundFonts(), c.Fonts);
    ASSERT_TRUE(music_);
    Mix_SetPostMix(MeasureMix, nullptr);
    RestartMusic(audio_);
    // The first 100 ms are skipped before counting starts.
    SDL_Delay(100);
    MixedLoudness = 0;
    MixedSamples = 0;
    while (MixedSamples < 44100) SDL_Delay(50);
    // A tune at play averages thousands; silence, with at most a little noise, under one.
    const std::int64_t average = MixedLoudness / MixedSamples;
    // The threshold of 100 lies between the noise of silence and a playing tune's average.
    EXPECT_EQ(average > 100, c.Sounds) << average;
    Mix_SetPostMix(nullptr, nullptr);
    ShutDownAudio(audio_);
    audio_ = AudioState{};
  }
  Mix_SetSoundFonts(nullptr);
  unsetenv("SDL_FORCE_SOUNDFONTS");
  if (saved) setenv("SDL_SOUNDFONTS", userFonts.c_str(), 1);
  else unsetenv("SDL_SOUNDFONTS");
}

TEST_F(Audio, DeviceThatWontOpenDisablesEffectsAndMusic) {
  // The fixture already started the dummy driver; quitting first lets the open try the missing
  // driver, so both effects and music fail.
  SDL_Quit();
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  SetUp(true, true);
  // The dummy driver is restored so later tests can open a device.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_FALSE(effects_);
  EXPECT_FALSE(music_);
  EXPECT_EQ(lines_, (std::vector<std::string>{"sound fx disabled", "music disabled"}));
}
