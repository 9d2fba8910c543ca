#include "client/assets/audio.h"

#include <unistd.h>

#include <cstdlib>

namespace bg {

namespace {

bool OpenDevice(AudioState& audio) {
  if (!audio.DeviceOpen) audio.DeviceOpen = Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 4096) == 0;
  return audio.DeviceOpen;
}

std::string EffectPathOf(int n) {
  std::string path = "./BlastgridX.wav";
  path[11] = static_cast<char>('0' + n);
  return path;
}

// The synthesiser reads its sound fonts when a tune is loaded. Ours hold just
// the instruments of their tune, so every machine plays it alike, and from a
// few hundred kilobytes instead of a whole General MIDI set in memory. A tune
// without ours beside it gets the mixer's own choice back. Sound fonts named
// in SDL_SOUNDFONTS are the user's choice, and the mixer's rules for them hold.
void ChooseSoundFont(const std::string& musicPath, const std::string& mixerChoice) {
  const char* users = std::getenv("SDL_SOUNDFONTS");
  if (users && *users) return;
  const std::string path = SoundFontPathOf(musicPath);
  if (access(path.c_str(), R_OK) == 0) Mix_SetSoundFonts(path.c_str());
  else Mix_SetSoundFonts(mixerChoice.empty() ? nullptr : mixerChoice.c_str());
}

}  // namespace

std::string SoundFontPathOf(const std::string& musicPath) {
  std::string path = musicPath;
  path.replace(path.size() < 3 ? 0 : path.size() - 3, std::string::npos, "sf2");
  return path;
}

std::string MusicPathOf(const std::string& sheetPath) {
  std::string path = sheetPath;
  path.replace(path.size() < 3 ? 0 : path.size() - 3, std::string::npos, "mid");
  return path;
}

void LoadEffect(AudioState& audio, const char* first, const char* second, int n) {
  for (const char* path : {first, second}) {
    audio.EffectTable[n] = Mix_LoadWAV_RW(SDL_RWFromFile(path, "rb"), 1);
    if (audio.EffectTable[n]) return;
  }
  // The device is open and its thread running: stop it before the exit
  // handlers tear the libraries down, or the process may die of a signal
  // instead of ending with its status.
  Mix_CloseAudio();
  std::exit(ExitNoEffect);
}

void SetUpAudio(AudioState& audio, bool& soundEffectsOn, bool& musicOn,
                const std::string& sheetPath, const LogSink& log) {
  if (soundEffectsOn && !OpenDevice(audio)) {
    log("sound fx disabled");
    soundEffectsOn = false;
  }
  if (soundEffectsOn) {
    for (int n = 0; n < EffectCount; ++n) {
      // The same file twice: an effect gets the second chance that the
      // sheet and the font get (see LoadAssets).
      std::string path = EffectPathOf(n);
      LoadEffect(audio, path.c_str(), path.c_str(), n);
    }
  }
  if (!musicOn) return;
  // Music is wanted even with effects off: the device is opened for it alone.
  if (OpenDevice(audio)) {
    std::string musicPath = MusicPathOf(sheetPath);
    const char* fonts = Mix_GetSoundFonts();
    const std::string mixerChoice = fonts ? fonts : "";
    // The fallback twice: its second chance, as for the sheet.
    for (const char* path : {musicPath.c_str(), "./Blastgrid.mid", "./Blastgrid.mid"}) {
      ChooseSoundFont(path, mixerChoice);
      audio.Music = Mix_LoadMUS(path);
      if (audio.Music) return;
    }
  }
  log("music disabled");
  musicOn = false;
}

void PlayEffect(AudioState& audio, int n) {
  if (n < 0 || n >= EffectCount || !audio.EffectTable[n]) return;
  Mix_PlayChannelTimed(-1, audio.EffectTable[n], 0, -1);
}

void RestartMusic(AudioState& audio) {
  if (!audio.Music) return;
  Mix_HaltMusic();
  Mix_PlayMusic(audio.Music, -1);
}

void ShutDownAudio(AudioState& audio) {
  // Effects and music go before the device: the mixer's players are torn
  // down when the device closes.
  for (Mix_Chunk*& chunk : audio.EffectTable) {
    if (chunk) Mix_FreeChunk(chunk);
    chunk = nullptr;
  }
  if (audio.Music) {
    Mix_HaltMusic();
    Mix_FreeMusic(audio.Music);
    audio.Music = nullptr;
  }
  if (audio.DeviceOpen) {
    Mix_CloseAudio();
    audio.DeviceOpen = false;
  }
}

}  // namespace bg
