// The sound and music cues of RecSound and RecMusic, as the record reader
// raises them. The mixer plays them in the game; tests count them.
#pragma once

namespace bg {

class AudioCues {
 public:
  virtual ~AudioCues() = default;
  virtual void PlayEffect(int sound) = 0;
  virtual void RestartMusic() = 0;
};

}  // namespace bg
