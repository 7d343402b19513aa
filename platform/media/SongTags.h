#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sondrift::media {

// What a song file's tags say about it, read with FFmpeg's metadata (container tags first,
// then the audio stream's, as players do).
struct SongTags {
    std::string title;  // empty when the file has none
    std::string artist;
    std::string albumArtist;  // "album_artist"; empty when the file has none
    std::string album;
    std::string trackNumber;  // "3" of "3/12"; empty when absent
    std::string genre;
    std::string year;        // the first four digits of "date" or "year"
    double durationSeconds = 0;
    // The attached picture (front cover) scaled to fit a thumbnail square and stored as PNG;
    // empty when the file has no picture or it cannot be decoded.
    std::vector<std::uint8_t> coverPNG;
};

// Reads the tags of a file; false when FFmpeg cannot open it. thumbnailSize is the largest
// side of the cover thumbnail in pixels (0 skips the cover).
bool readSongTags(const std::filesystem::path& path, SongTags& tags, int thumbnailSize = 170);

// Decodes a picture (JPEG, PNG, BMP, GIF … anything FFmpeg decodes), scales it to fit a
// square of `size` pixels (never enlarging) and encodes it as PNG. Empty on failure.
std::vector<std::uint8_t> pngThumbnail(const std::vector<std::uint8_t>& picture, int size);

}  // namespace sondrift::media
