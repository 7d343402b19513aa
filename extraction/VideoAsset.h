#pragma once

#include <memory>

#include "platform/media/CameraRoll.h"

namespace sondrift::extraction {

// One video of the camera roll as the screens hand it on: the selection screen's list owns
// it, the cells and the extraction screen hold it weakly.
using VideoAsset = media::CameraRollVideo;
using VideoAssetPtr = std::shared_ptr<const VideoAsset>;

}  // namespace sondrift::extraction
