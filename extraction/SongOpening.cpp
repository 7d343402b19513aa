/*
 * Opens a path as an audio file and refuses both unreadable files and files whose length is not
 * above 0; whyNot turns a URL into the reason it cannot be opened.
 */
#include "extraction/SongOpening.h"

#include "kit/AudioImport.h"
#include "platform/media/MediaURL.h"

namespace sondrift::extraction {

core::Result<std::shared_ptr<media::AudioFile>> SongOpening::open(
    const std::filesystem::path& path) {
    std::string error;
    auto file = media::AudioFile::open(path, &error);
    // The unreadable reason is built from the path's file URL.
    if (!file) return kit::AudioImport::unreadable(media::MediaURL::fileURLWithPath(path), 0);
    // A readable file without a single frame: nothing to show, play or cut.
    if (!(file->duration() > 0))
        return core::Error(core::ErrorKind::NoSound, "The file holds no sound.");
    return core::Result<std::shared_ptr<media::AudioFile>>::success(std::move(file));
}

core::Error SongOpening::whyNot(const std::string& url) {
    const auto path = media::MediaURL::pathFromURL(url);
    // A URL that does not resolve to a path gets the unreadable reason; otherwise the reason comes
    // from open.
    if (!path) return kit::AudioImport::unreadable(url, 0);
    auto opened = open(*path);
    if (!opened) return opened.reason();
    return core::Error(core::ErrorKind::NoSound, "The file holds no sound.");
}

}  // namespace sondrift::extraction
