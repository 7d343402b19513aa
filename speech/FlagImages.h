#pragma once

#include <string>

#include "platform/ui/Image.h"

namespace sondrift::speech {

// The voice languages' flags, drawn with cairo (36 × 24 points, simplified designs) and kept
// once made. The name is the flag image's name of the language table ("Sweden.png"); an
// unknown name gives nothing. Main thread.
ui::ImagePtr flagImage(const std::string& name);

}  // namespace sondrift::speech
