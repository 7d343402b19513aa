/*
 * Keeps one process-wide map from a video's path, thumbnail size and modification time to its
 * image, guarded by one mutex. make asks cached first; on a miss it decodes the first frame,
 * centre-cropped to pixels by pixels, and stores the image.
 */
#include "extraction/VideoThumbnails.h"

#include <map>
#include <mutex>
#include <tuple>

#include "platform/media/VideoFrameReader.h"

namespace sondrift::extraction {
namespace fs = std::filesystem;
namespace {

// The modification time is part of the key, so a file rewritten since its thumbnail was made
// misses the cache and gets a new one.
struct Key {
    fs::path path;
    int pixels;
    fs::file_time_type modified;
    bool operator<(const Key& o) const {
        return std::tie(path, pixels, modified) < std::tie(o.path, o.pixels, o.modified);
    }
};

std::mutex& cacheMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<Key, ui::ImagePtr>& cache() {
    static std::map<Key, ui::ImagePtr> images;
    return images;
}

Key keyOf(const fs::path& video, int pixels) {
    std::error_code ec;
    return Key{video, pixels, fs::last_write_time(video, ec)};
}

}  // namespace

ui::ImagePtr VideoThumbnails::cached(const fs::path& video, int pixels) {
    std::lock_guard lock(cacheMutex());
    auto it = cache().find(keyOf(video, pixels));
    return it == cache().end() ? nullptr : it->second;
}

std::shared_ptr<core::DispatchQueue> VideoThumbnails::queue() {
    return core::DispatchQueue::serial("ThumbnailQueue");
}

ui::ImagePtr VideoThumbnails::make(const fs::path& video, int pixels) {
    if (ui::ImagePtr image = cached(video, pixels)) return image;
    auto reader = media::VideoFrameReader::open(video);
    if (!reader) return nullptr;
    media::VideoFrame frame = reader->frameAt(0, pixels, pixels, media::FrameFit::CentreCrop);
    if (frame.empty()) return nullptr;
    auto image = ui::Image::fromRGBA(frame.width, frame.height, std::move(frame.rgba), 2);
    // The lock covers only the lookup and the store, not the decoding, so cached and clear are not
    // held up by a slow read.
    std::lock_guard lock(cacheMutex());
    cache()[keyOf(video, pixels)] = image;
    return image;
}

void VideoThumbnails::clear() {
    std::lock_guard lock(cacheMutex());
    cache().clear();
}

}  // namespace sondrift::extraction
