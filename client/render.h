// The receive-and-render thread's drawing state and the work it does per
// datagram: apply the records to the off-screen surfaces, compose a frame,
// decide whether to present it. No socket, no thread, no window here.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "protocol.h"
#include "sprites.h"

namespace bg {

struct PlayerView {
  int x = 0;
  int DrawRow = 255;  // reported y + 20; 255 or more: hidden
  std::int8_t frame = 0;
};

// Sound and music cues of RecSound and RecMusic.
class AudioCues {
 public:
  virtual ~AudioCues() = default;
  virtual void PlayEffect(int sound) = 0;
  virtual void RestartMusic() = 0;
};

struct RenderState {
  PlayerView Views[SlotCount];
  Uint32 LastPresent = 0;
  bool SoundEffectsOn = true;
  bool MusicOn = false;
};

// Status bar, icons, arena background and hidden figures, before the first receive.
void SetUpFrame(RenderState& state, const Assets& assets);
// Applies one received datagram; BadType means the process must end with -101.
ReadResult ApplyRecords(RenderState& state, const Assets& assets, const std::uint8_t* data,
                        std::size_t len, AudioCues* cues);
// Slots in drawing order: ascending DrawRow, ties by slot; returns how many are visible.
int BuildDrawOrder(const RenderState& state, int order[SlotCount]);
void ComposeFrame(const RenderState& state, const Assets& assets);
// True (and the time remembered) when more than 50 ms passed since the last presentation.
bool PresentDue(RenderState& state, Uint32 now);

inline constexpr int ExitReceiveFailed = -100;
inline constexpr int ExitBadRecord = -101;

}  // namespace bg
