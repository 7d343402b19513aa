#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/Result.h"
#include "platform/media/AudioFile.h"

namespace sondrift::extraction {

// What the editors say when a song cannot be opened for editing: the reader of a file that
// holds sound, or why not in words (gone, empty, damaged or not audio, no sound in it).
//
// Thread safety: plain functions on the calling thread.
class SongOpening {
  public:
    static core::Result<std::shared_ptr<media::AudioFile>> open(const std::filesystem::path& path);
    // Why the song at the address (a file's URL) holds nothing to edit.
    static core::Error whyNot(const std::string& url);
};

}  // namespace sondrift::extraction
