#pragma once

#include <string>

namespace sondrift::library {

// The player's two volume buttons: eight steps, 0 (silent) to 7 (full), each a seventh of the
// output volume. A tap past either end sets the output to that end and keeps the step. The step
// picks the picture "volume_0" … "volume_7".
//
// Main thread only.
class PlayerVolume {
  public:
    static constexpr int kMaxStep = 7;

    // A freshly loaded player stands at full volume.
    int volume() const { return volume_; }

    // Each answers the file player's new volume from its current one (0 to 1).
    float volumeUp(float playerVolume);
    float volumeDown(float playerVolume);

    // "volume_%d" with the current step.
    std::string imageName() const;

  private:
    int volume_ = kMaxStep;
};

}  // namespace sondrift::library
