#include "platform/media/MusicLibrary.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/core/AppHome.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/FfmpegError.h"
#include "platform/media/InputFile.h"

namespace sondrift::media {
namespace fs = std::filesystem;
namespace {

// The extensions of the files the library lists; anything else in the folder (covers,
// playlists, notes) is not a song.
const std::set<std::string>& songExtensions() {
    static const std::set<std::string> extensions = {
        "mp3",  "m4a", "m4b",  "m4r", "aac", "mp4",  "wav", "wave", "aif", "aiff",
        "aifc", "caf", "flac", "ogg", "oga", "opus", "au",  "snd",  "wma", "mka"};
    return extensions;
}

std::string lowercaseExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

struct LibraryState {
    std::mutex mutex;
    bool loaded = false;
    fs::path root;
    std::vector<MediaItem> items;
};

LibraryState& state() {
    static LibraryState library;
    return library;
}

std::vector<MediaItem> scan(const fs::path& root) {
    std::vector<MediaItem> items;
    for (const fs::path& path : MusicLibrary::songFiles(root)) {
        MediaInfo info;
        if (!probeMedia(path, info) || !info.hasAudio) continue;
        MediaItem item;
        item.path = path;
        item.persistentID = MusicLibrary::persistentIDForRelativePath(
            path.lexically_relative(root).generic_string());
        item.title = info.title.empty() ? path.stem().string() : info.title;
        item.artist = info.artist;
        item.albumTitle = info.album;
        item.playbackDuration = info.audioDurationSeconds;
        items.push_back(std::move(item));
    }
    std::sort(items.begin(), items.end(),
              [](const MediaItem& a, const MediaItem& b) { return a.path < b.path; });
    return items;
}

// Callers hold the state's mutex. The listing follows the music folder when it moves
// (tests and the command line change it).
void ensureLoaded(LibraryState& library) {
    fs::path root = core::AppHome::music();
    if (library.loaded && library.root == root) return;
    library.items = scan(root);
    library.root = root;
    library.loaded = true;
}

}  // namespace

std::string MediaItem::assetURL() const {
    return "ipod-library://item/item." + lowercaseExtension(path) +
           "?id=" + std::to_string(persistentID);
}

std::vector<fs::path> MusicLibrary::songFiles(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return files;
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (songExtensions().count(lowercaseExtension(it->path()))) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

MusicLibrary& MusicLibrary::shared() {
    static MusicLibrary library;
    return library;
}

std::vector<MediaItem> MusicLibrary::items() {
    auto& library = state();
    std::lock_guard lock(library.mutex);
    ensureLoaded(library);
    return library.items;
}

std::optional<MediaItem> MusicLibrary::itemWithPersistentID(std::uint64_t persistentID) {
    auto& library = state();
    std::lock_guard lock(library.mutex);
    ensureLoaded(library);
    auto find = [&]() -> std::optional<MediaItem> {
        for (const auto& item : library.items)
            if (item.persistentID == persistentID) return item;
        return std::nullopt;
    };
    if (auto item = find()) return item;
    // A song copied into the folder since the last listing is found after one more look.
    library.items = scan(library.root);
    return find();
}

void MusicLibrary::reload() {
    auto& library = state();
    std::lock_guard lock(library.mutex);
    library.loaded = false;
    ensureLoaded(library);
}

std::uint64_t MusicLibrary::persistentIDForRelativePath(const std::string& relativePath) {
    // 64-bit FNV-1a: stable across runs and machines, so a URL kept by a screen still names
    // the same song after a restart.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : relativePath) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash == 0 ? 1 : hash;
}

std::optional<std::uint64_t> MusicLibrary::persistentIDFromURL(const std::string& url) {
    auto queryStart = url.find('?');
    if (queryStart == std::string::npos) return std::nullopt;
    std::string query = url.substr(queryStart + 1);
    query = query.substr(0, query.find('#'));
    std::size_t position = 0;
    while (position <= query.size()) {
        std::size_t end = query.find('&', position);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(position, end - position);
        std::size_t equals = pair.find('=');
        if (equals != std::string::npos && pair.compare(0, equals, "id") == 0) {
            std::string value = pair.substr(equals + 1);
            std::uint64_t id = 0;
            auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), id);
            if (value.empty() || error != std::errc() || rest != value.data() + value.size())
                return std::nullopt;
            return id;
        }
        position = end + 1;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> MusicLibrary::artwork(const MediaItem& item, std::string* mimeType) {
    std::vector<std::uint8_t> picture;
    quietFfmpegLog();
    AVFormatContext* format = nullptr;
    if (InputFile::checkRegularFile(item.path) ||
        avformat_open_input(&format, item.path.c_str(), nullptr, nullptr) < 0)
        return picture;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || stream->attached_pic.size <= 0)
            continue;
        picture.assign(stream->attached_pic.data,
                       stream->attached_pic.data + stream->attached_pic.size);
        if (mimeType) {
            switch (stream->codecpar->codec_id) {
                case AV_CODEC_ID_PNG:
                    *mimeType = "image/png";
                    break;
                case AV_CODEC_ID_MJPEG:
                    *mimeType = "image/jpeg";
                    break;
                case AV_CODEC_ID_BMP:
                    *mimeType = "image/bmp";
                    break;
                case AV_CODEC_ID_GIF:
                    *mimeType = "image/gif";
                    break;
                default:
                    *mimeType = "application/octet-stream";
                    break;
            }
        }
        break;
    }
    avformat_close_input(&format);
    return picture;
}

}  // namespace sondrift::media
