// Sound effects and music, played only on the server's cues.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

#include <functional>
#include <string>

#include "client/assets/audio_cues.h"

namespace bg {

inline constexpr int EffectCount = 4;
inline constexpr int ExitNoEffect = -200;

struct AudioState {
  Mix_Chunk* EffectTable[EffectCount] = {};
  Mix_Music* Music = nullptr;
  bool DeviceOpen = false;
};

using LogSink = std::function<void(const char*)>;

// SheetPath with its last three characters replaced by "mid".
std::string MusicPathOf(const std::string& sheetPath);

// MusicPath with its last three characters replaced by "sf2": the game's own
// instruments for that tune.
std::string SoundFontPathOf(const std::string& musicPath);

// Opens the device and loads the four effects if soundEffectsOn, then the
// music if musicOn; clears a flag whose part fails and says so through log.
// Ends the process with -200 when an effect can't be loaded.
void SetUpAudio(AudioState& audio, bool& soundEffectsOn, bool& musicOn,
                const std::string& sheetPath, const LogSink& log);
// Loads effect n from first, else from second; ends the process with -200.
void LoadEffect(AudioState& audio, const char* first, const char* second, int n);
// Plays effect n once on a free channel; numbers outside 0..3 are ignored.
void PlayEffect(AudioState& audio, int n);
// Starts the music from its beginning, looping without end.
void RestartMusic(AudioState& audio);
// Releases the music and closes the device, whichever of them is there.
void ShutDownAudio(AudioState& audio);

// The receive-and-render thread's cues, played through the mixer.
class MixerCues : public AudioCues {
 public:
  explicit MixerCues(AudioState& audio) : audio_(audio) {}
  void PlayEffect(int sound) override { bg::PlayEffect(audio_, sound); }
  void RestartMusic() override { bg::RestartMusic(audio_); }

 private:
  AudioState& audio_;
};

}  // namespace bg
