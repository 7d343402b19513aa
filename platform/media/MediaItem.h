#pragma once

// MediaItem: one song of the music library, as a plain record (no decoding behind it), so
// pickers and screens can hold items without linking the media layer's decoders.
//
//   for (const media::MediaItem& item : media::MusicLibrary::shared().items()) item.title;

#include <cstdint>
#include <filesystem>
#include <string>

namespace sondrift::media {

// One song of the music library (a folder of songs, AppHome::music()).
struct MediaItem {
    std::uint64_t persistentID = 0;  // stable 64-bit number from the path relative to the folder
    std::string title;               // from the tags; the file stem when there is none
    std::string artist;
    std::string albumTitle;
    double playbackDuration = 0;  // seconds
    std::filesystem::path path;   // the file itself
    // "ipod-library://item/item.<ext>?id=<decimal persistentID>"
    std::string assetURL() const;
};

// Whether the music folder could be listed. A folder that is not there (an unplugged drive)
// or cannot be read is not an empty library: what is known of its songs is kept for its
// return, and the screens say what is wrong.
enum class MusicFolderState {
    Available,
    Missing,     // no folder at that path (or something else than a folder)
    Unreadable,  // the folder is there but cannot be listed (not permitted)
};

// What a screen says of a music folder in that state; empty for an available one.
inline std::string musicFolderStateText(MusicFolderState state) {
    if (state == MusicFolderState::Missing) return "The music folder is missing.";
    if (state == MusicFolderState::Unreadable) return "The music folder cannot be read.";
    return "";
}

}  // namespace sondrift::media
