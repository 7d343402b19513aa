#include "platform/media/MusicLibrary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/core/AppHome.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/FfmpegError.h"
#include "platform/media/InputFile.h"
#include "platform/media/MusicIndex.h"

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

// One caller of watchItems(). Deliveries to it are serialised and never go back in time: a
// listing older than the last one delivered is dropped.
struct Watcher {
    std::uint64_t ticket = 0;  // in registration order; a refresh that began later completes it
    MusicLibrary::ItemsUpdate update;
    std::mutex mutex;
    std::uint64_t lastVersion = 0;
    bool completed = false;
};

using Listing = std::shared_ptr<const std::vector<MediaItem>>;

void deliver(Watcher& watcher, std::uint64_t version, const Listing& listing, bool complete) {
    std::lock_guard lock(watcher.mutex);
    if (watcher.completed || version < watcher.lastVersion) return;
    watcher.lastVersion = version;
    watcher.completed = complete;
    watcher.update(*listing, complete);
    if (complete) watcher.update = nullptr;
}

// Relative paths in the order of their paths (component by component, as std::filesystem
// compares them): the separator sorts before every other character.
struct PathOrder {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return rank(x) < rank(y); });
    }
    static int rank(char c) { return c == '/' ? -1 : static_cast<unsigned char>(c); }
};

struct LibraryState {
    std::mutex mutex;  // guards everything below but passMutex
    // The folder and index file the state describes.
    fs::path root;
    fs::path indexFile;
    std::uint64_t generation = 0;  // moves with the folders; a refresh of an older one is void
    bool loaded = false;           // the index has been read
    bool refreshed = false;        // a refresh of this folder has ended in this process
    // Whether the folder could be listed when it was last looked at; its songs stay known
    // (and out of the listing) while it cannot.
    MusicFolderState folderState = MusicFolderState::Available;
    // By relative path, failed files included.
    std::map<std::string, MusicIndexEntry, PathOrder> entries;
    Listing listing;            // the listed items, sorted by path; null when out of date
    std::uint64_t version = 1;  // moves whenever the entries change
    std::vector<std::shared_ptr<Watcher>> watchers;
    std::uint64_t tickets = 0;
    bool refreshScheduled = false;  // a background refresh job is queued or running

    std::mutex passMutex;  // one refresh at a time; taken before `mutex`
};

// Never destroyed: a background refresh may still be running when the process ends.
LibraryState& state() {
    static auto* library = new LibraryState;
    return *library;
}

// Callers hold the state's mutex.
void forgetState(LibraryState& library) {
    ++library.generation;
    library.loaded = false;
    library.refreshed = false;
    library.folderState = MusicFolderState::Available;
    library.entries.clear();
    library.listing = nullptr;
    ++library.version;
}

// Callers hold the state's mutex.
void followFolders(LibraryState& library) {
    fs::path root = core::AppHome::music();
    fs::path indexFile = core::AppHome::caches() / MusicIndex::kFileName;
    if (root == library.root && indexFile == library.indexFile) return;
    library.root = root;
    library.indexFile = indexFile;
    forgetState(library);
}

// Callers hold the state's mutex.
void ensureLoaded(LibraryState& library) {
    followFolders(library);
    if (library.loaded) return;
    if (auto index = MusicIndex::open(library.indexFile, library.root)) {
        for (auto& entry : index->entries()) {
            std::string key = entry.relativePath;
            library.entries.insert_or_assign(std::move(key), std::move(entry));
        }
    }
    // One look at the folder, so that the songs of a folder that has gone are not shown first.
    library.folderState = MusicLibrary::checkFolder(library.root);
    library.loaded = true;
    library.listing = nullptr;
    ++library.version;
}

// Callers hold the state's mutex.
Listing listingOf(LibraryState& library) {
    if (!library.listing) {
        auto items = std::make_shared<std::vector<MediaItem>>();
        if (library.folderState == MusicFolderState::Available) {
            items->reserve(library.entries.size());
            for (const auto& [path, entry] : library.entries)
                if (!entry.failed) items->push_back(entry.item);
        }
        library.listing = std::move(items);
    }
    return library.listing;
}

// Merges what a refresh found and tells the watchers. False when the folders moved since the
// refresh began: what it found no longer applies.
bool apply(LibraryState& library, std::uint64_t generation, std::vector<MusicIndexEntry> changed,
           const std::vector<std::string>& removed) {
    std::vector<std::shared_ptr<Watcher>> watchers;
    Listing listing;
    std::uint64_t version;
    {
        std::lock_guard lock(library.mutex);
        if (library.generation != generation) return false;
        for (const auto& path : removed) library.entries.erase(path);
        for (auto& entry : changed) {
            std::string key = entry.relativePath;
            library.entries.insert_or_assign(std::move(key), std::move(entry));
        }
        library.listing = nullptr;
        version = ++library.version;
        listing = listingOf(library);
        watchers = library.watchers;
    }
    for (const auto& watcher : watchers) deliver(*watcher, version, listing, false);
    return true;
}

struct FileState {
    fs::path path;
    std::string relativePath;
    std::int64_t size = 0;
    std::int64_t modificationTimeNs = 0;
};

// Whether a file name has a song's extension (as path::extension() reads it: a leading dot
// alone makes no extension).
bool isSongName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (!dot || dot == name) return false;
    std::string extension(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return songExtensions().count(extension) != 0;
}

// Adds the song files under `folder` (its path and its path relative to the music folder),
// recursively. Each file is looked at relative to its open folder, so a big library costs one
// short lookup per file. Folders reached through symbolic links are not entered (as a
// recursive_directory_iterator without follow_directory_symlink does); linked files count.
void listFolder(const std::string& folder, const std::string& relativeFolder,
                std::vector<FileState>& files, int depth) {
    if (depth > 64) return;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return;  // unreadable: left out, as its files could not be played anyway
    int fd = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            listFolder(folder + "/" + name, relativeFolder + name + "/", files, depth + 1);
            continue;
        }
        if (!isSongName(name)) continue;
        struct stat status {};
        if (::fstatat(fd, name, &status, 0) != 0 || !S_ISREG(status.st_mode)) continue;
        FileState file;
        file.path = folder + "/" + name;
        file.relativePath = relativeFolder + name;
        file.size = static_cast<std::int64_t>(status.st_size);
        file.modificationTimeNs =
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        files.push_back(std::move(file));
    }
    ::closedir(directory);
}

// The song files under the music folder with their size and modification time.
std::vector<FileState> listFolder(const fs::path& root) {
    std::vector<FileState> files;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return files;
    std::string folder = root.native();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    listFolder(folder, "", files, 0);
    return files;
}

MusicIndexEntry probe(const FileState& file) {
    MusicIndexEntry entry;
    entry.relativePath = file.relativePath;
    entry.size = file.size;
    entry.modificationTimeNs = file.modificationTimeNs;
    entry.item.path = file.path;
    entry.item.persistentID = MusicLibrary::persistentIDForRelativePath(file.relativePath);
    entry.item.title = file.path.stem().string();
    MediaInfo info;
    if (!probeMedia(file.path, info) || !info.hasAudio) {
        entry.failed = true;
        core::logLine("Music library: skipped %s: not readable as audio", file.path.c_str());
        return entry;
    }
    if (!info.title.empty()) entry.item.title = info.title;
    entry.item.artist = info.artist;
    entry.item.albumTitle = info.album;
    entry.item.playbackDuration = info.audioDurationSeconds;
    return entry;
}

constexpr auto kPublishInterval = std::chrono::milliseconds(100);
constexpr std::size_t kPublishBatch = 256;

int probeThreads(std::size_t files) {
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min<std::size_t>({files, std::min(cores, 4u)}));
}

// One refresh of the music folder, on the caller's thread.
void runPass(LibraryState& library) {
    std::lock_guard pass(library.passMutex);
    fs::path root, indexFile;
    std::uint64_t generation, ticket;
    struct Known {
        std::int64_t size, modificationTimeNs;
    };
    std::unordered_map<std::string, Known> known;
    {
        std::lock_guard lock(library.mutex);
        ensureLoaded(library);
        root = library.root;
        indexFile = library.indexFile;
        generation = library.generation;
        ticket = library.tickets;
        known.reserve(library.entries.size());
        for (const auto& [path, entry] : library.entries)
            known.emplace(path, Known{entry.size, entry.modificationTimeNs});
    }

    // A folder that has gone (an unplugged drive) is not an empty one: what is known stays,
    // in memory and in the index, and the listing is empty until it is back.
    std::string problem;
    const MusicFolderState folderState = MusicLibrary::checkFolder(root, &problem);
    if (folderState != MusicFolderState::Available)
        core::logLine("Music library: %s; its songs are kept for when it is back", problem.c_str());
    {
        std::lock_guard lock(library.mutex);
        if (library.generation == generation && library.folderState != folderState) {
            library.folderState = folderState;
            library.listing = nullptr;
            ++library.version;
        }
    }
    std::vector<FileState> listed;
    if (folderState == MusicFolderState::Available) listed = listFolder(root);
    std::vector<FileState> work;
    for (auto& file : listed) {
        auto found = known.find(file.relativePath);
        if (found != known.end()) {
            bool same = found->second.size == file.size &&
                        found->second.modificationTimeNs == file.modificationTimeNs;
            known.erase(found);
            if (same) continue;
        }
        work.push_back(std::move(file));
    }
    // What is left of the known files went away.
    std::vector<std::string> removed;
    if (folderState == MusicFolderState::Available) {
        removed.reserve(known.size());
        for (const auto& [path, entry] : known) removed.push_back(path);
    }

    // Opened only when there is something to write: a folder that did not change costs one
    // look at each file and nothing more.
    std::unique_ptr<MusicIndex> index;
    bool indexOpened = false;
    auto store = [&](const std::vector<MusicIndexEntry>& changed,
                     const std::vector<std::string>& removedPaths) {
        if (!indexOpened) index = MusicIndex::open(indexFile, root);
        indexOpened = true;
        if (index) index->store(changed, removedPaths);
    };
    bool current = true;
    if (!removed.empty()) {
        store({}, removed);
        current = apply(library, generation, {}, removed);
    }

    if (current && !work.empty()) {
        std::mutex doneMutex;
        std::condition_variable doneChanged;
        std::vector<MusicIndexEntry> done;
        std::size_t finished = 0;
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
        auto worker = [&] {
            for (;;) {
                std::size_t i = next++;
                if (i >= work.size() || stop) break;
                MusicIndexEntry entry = probe(work[i]);
                std::lock_guard lock(doneMutex);
                done.push_back(std::move(entry));
                ++finished;
                doneChanged.notify_one();
            }
        };
        std::vector<std::thread> workers;
        int threads = probeThreads(work.size());
        for (int i = 0; i < threads; ++i) workers.emplace_back(worker);

        // This thread gathers the probes in batches: one transaction and one update of the
        // watchers per batch, so the first songs show early and a big folder costs few writes.
        std::size_t handled = 0;
        auto lastPublished = std::chrono::steady_clock::now();
        while (handled < work.size() && current) {
            std::vector<MusicIndexEntry> batch;
            {
                std::unique_lock lock(doneMutex);
                doneChanged.wait_for(lock, kPublishInterval, [&] {
                    return done.size() >= kPublishBatch || finished == work.size();
                });
                bool due = finished == work.size() || done.size() >= kPublishBatch ||
                           std::chrono::steady_clock::now() - lastPublished >= kPublishInterval;
                if (!due || done.empty()) continue;
                batch.swap(done);
            }
            handled += batch.size();
            store(batch, {});
            current = apply(library, generation, std::move(batch), {});
            lastPublished = std::chrono::steady_clock::now();
        }
        stop = true;
        for (auto& thread : workers) thread.join();
    }
    index.reset();

    // The watchers that were there when this refresh began have their complete listing.
    std::vector<std::shared_ptr<Watcher>> completed;
    Listing listing;
    std::uint64_t version;
    {
        std::lock_guard lock(library.mutex);
        if (!current || library.generation != generation) return;
        library.refreshed = true;
        auto& watchers = library.watchers;
        for (auto it = watchers.begin(); it != watchers.end();) {
            if ((*it)->ticket <= ticket) {
                completed.push_back(*it);
                it = watchers.erase(it);
            } else {
                ++it;
            }
        }
        listing = listingOf(library);
        version = library.version;
    }
    for (const auto& watcher : completed) deliver(*watcher, version, listing, true);
}

std::shared_ptr<core::DispatchQueue> refreshQueue() {
    static auto queue = core::DispatchQueue::serial("MusicLibraryRefresh");
    return queue;
}

// Runs background refreshes until no watcher waits for one.
void scheduleRefresh(LibraryState& library) {
    {
        std::lock_guard lock(library.mutex);
        if (library.refreshScheduled) return;
        library.refreshScheduled = true;
    }
    refreshQueue()->async([&library] {
        for (;;) {
            runPass(library);
            std::lock_guard lock(library.mutex);
            if (library.watchers.empty()) {
                library.refreshScheduled = false;
                return;
            }
        }
    });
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
    {
        std::lock_guard lock(library.mutex);
        followFolders(library);
        if (library.refreshed) return *listingOf(library);
    }
    runPass(library);
    std::lock_guard lock(library.mutex);
    ensureLoaded(library);
    return *listingOf(library);
}

std::optional<MediaItem> MusicLibrary::itemWithPersistentID(std::uint64_t persistentID) {
    auto& library = state();
    auto find = [&]() -> std::optional<MediaItem> {
        std::lock_guard lock(library.mutex);
        ensureLoaded(library);
        for (const auto& item : *listingOf(library))
            if (item.persistentID == persistentID) return item;
        return std::nullopt;
    };
    if (auto item = find()) return item;
    // A song copied into the folder since the last refresh is found after one more.
    runPass(library);
    return find();
}

void MusicLibrary::reload() {
    runPass(state());
}

std::vector<MediaItem> MusicLibrary::knownItems() {
    auto& library = state();
    std::lock_guard lock(library.mutex);
    ensureLoaded(library);
    return *listingOf(library);
}

void MusicLibrary::watchItems(ItemsUpdate update) {
    auto& library = state();
    auto watcher = std::make_shared<Watcher>();
    watcher->update = std::move(update);
    {
        std::lock_guard lock(library.mutex);
        watcher->ticket = ++library.tickets;
        library.watchers.push_back(watcher);
    }
    // What is known goes out at once: from memory on this thread when it is there and nobody
    // holds it, else from a background thread, which may have to read the index first.
    {
        std::unique_lock lock(library.mutex, std::try_to_lock);
        if (lock.owns_lock()) {
            followFolders(library);
            if (library.loaded) {
                Listing listing = listingOf(library);
                std::uint64_t version = library.version;
                lock.unlock();
                deliver(*watcher, version, listing, false);
                scheduleRefresh(library);
                return;
            }
        }
    }
    core::DispatchQueue::global()->async([&library, watcher] {
        Listing listing;
        std::uint64_t version;
        {
            std::lock_guard lock(library.mutex);
            ensureLoaded(library);
            listing = listingOf(library);
            version = library.version;
        }
        deliver(*watcher, version, listing, false);
        scheduleRefresh(library);
    });
}

void MusicLibrary::forget() {
    auto& library = state();
    std::lock_guard lock(library.mutex);
    forgetState(library);
}

MusicFolderState MusicLibrary::folderState() {
    auto& library = state();
    std::lock_guard lock(library.mutex);
    followFolders(library);
    return library.folderState;
}

MusicFolderState MusicLibrary::checkFolder(const fs::path& folder, std::string* reason) {
    DIR* directory = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (directory) {
        ::closedir(directory);
        return MusicFolderState::Available;
    }
    const int error = folder.empty() ? ENOENT : errno;
    if (error == ENOENT || error == ENOTDIR) {
        if (reason)
            *reason = "the music folder " + folder.string() +
                      (error == ENOENT ? " is missing" : " is not a folder");
        return MusicFolderState::Missing;
    }
    if (reason)
        *reason =
            "the music folder " + folder.string() + " cannot be read: " + std::strerror(error);
    return MusicFolderState::Unreadable;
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
