#include "library/PlayerVolume.h"

#include <algorithm>

namespace sondrift::library {

namespace {

// A step's worth is added in double precision and stored as a float, so seven steps down from
// full need not land exactly on 0; the output volume is kept inside 0 … 1.
float stepped(float playerVolume, double change) {
    return static_cast<float>(std::clamp(static_cast<double>(playerVolume) + change, 0.0, 1.0));
}

}  // namespace

float PlayerVolume::volumeUp(float playerVolume) {
    if (volume_ > kMaxStep - 1) return 1.0f;
    ++volume_;
    return stepped(playerVolume, 1.0 / kMaxStep);
}

float PlayerVolume::volumeDown(float playerVolume) {
    if (volume_ < 1) return 0.0f;
    --volume_;
    return stepped(playerVolume, -1.0 / kMaxStep);
}

std::string PlayerVolume::imageName() const {
    return "volume_" + std::to_string(volume_);
}

}  // namespace sondrift::library
