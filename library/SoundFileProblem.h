#pragma once

#include <filesystem>
#include <optional>

#include "platform/core/Error.h"

namespace sondrift::library {

// Why a saved file gives no sound to play or to put under a movie, in words a user reads:
// it is gone, it is no file, it is empty, it holds no sound (a picture, a silent video), or it
// cannot be read as sound at all (damaged, or not an audio file). Nothing when the file opens
// as media with a sound track.
//
// Any thread.
std::optional<core::Error> soundFileProblem(const std::filesystem::path& path);

// The same for a file a player could not open: always a reason, the unreadable one when the
// file itself looks sound.
core::Error whyUnplayable(const std::filesystem::path& path);

}  // namespace sondrift::library
