/*
 * Resolves the application's folders from overrides set by the set* calls, then environment
 * variables, then XDG settings and fixed fallbacks under the user's home. The four overrides live
 * in optionals guarded by one mutex. Each getter checks its override under the lock and otherwise
 * recomputes its answer from the environment on every call, so nothing derived is cached. The
 * home's subfolders are fixed names appended to home(), and createFolders makes them on disk,
 * which is why setHome calls it at once.
 */
#include "platform/core/AppHome.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/core/Log.h"

namespace sondrift::core {
namespace fs = std::filesystem;
namespace {

std::mutex gMutex;
// Each stays empty until its set* call; an empty optional sends the getter to the environment and
// the fallbacks.
std::optional<fs::path> gHome, gResources, gMusic, gCameraRoll;

// An unset variable and an empty one are treated alike, so HOME="" counts as missing.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

fs::path userHome() {
    if (auto home = env("HOME")) return *home;
    // Without a usable HOME, the user's music and video folders and the default home all resolve
    // under /tmp.
    return "/tmp";
}

// Reads a folder from ~/.config/user-dirs.dirs (XDG_MUSIC_DIR="$HOME/Music").
std::optional<fs::path> xdgUserDir(const std::string& key) {
    // The XDG config folder is $XDG_CONFIG_HOME when it is set and non-empty, else ~/.config.
    fs::path config = env("XDG_CONFIG_HOME") ? fs::path(*env("XDG_CONFIG_HOME"))
                                               : userHome() / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        // Only lines that start with the key and an equals sign match, so comment lines and other
        // keys are skipped. The first match with a non-empty value wins.
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // For XDG_MUSIC_DIR="$HOME/Music" with HOME=/home/a, the quotes are stripped and then the
        // five characters of $HOME are replaced, giving /home/a/Music.
        if (value.rfind("$HOME", 0) == 0) value = userHome().string() + value.substr(5);
        if (!value.empty()) return fs::path(value);
    }
    return std::nullopt;
}

fs::path executableDir() {
    std::error_code ec;
    // On Linux, /proc/self/exe links to the running binary. On failure the empty path tells
    // callers the folder is unknown.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

}  // namespace

fs::path AppHome::home() {
    std::lock_guard lock(gMutex);
    // An override from setHome wins; otherwise the answer is worked out from the environment at
    // each call.
    if (gHome) return *gHome;
    if (auto home = env("SONDRIFT_HOME")) return *home;
    if (auto data = env("XDG_DATA_HOME")) return fs::path(*data) / "sondrift";
    return userHome() / ".local" / "share" / "sondrift";
}

// Each subfolder is derived from home() again at every call, so it follows a later setHome.
fs::path AppHome::documents() { return home() / "Documents"; }
fs::path AppHome::caches() { return home() / "Library" / "Caches"; }
fs::path AppHome::tmp() { return home() / "tmp"; }
fs::path AppHome::preferences() { return home() / "Library" / "Preferences"; }

fs::path AppHome::resources() {
    {
        std::lock_guard lock(gMutex);
        if (gResources) return *gResources;
    }
    // The lock covers only the override; the environment and the disk are read outside it.
    if (auto dir = env("SONDRIFT_RESOURCES")) return *dir;
    std::error_code ec;
    fs::path besideExe = executableDir() / "resources";
    // The empty check keeps an unknown executable folder from becoming a relative "resources"
    // path, which would be looked up in the working directory.
    if (!executableDir().empty() && fs::is_directory(besideExe, ec)) return besideExe;
#ifdef SONDRIFT_BUILD_RESOURCES
    if (fs::is_directory(SONDRIFT_BUILD_RESOURCES, ec)) return SONDRIFT_BUILD_RESOURCES;
#endif
    return "/usr/share/sondrift";
}

fs::path AppHome::music() {
    {
        std::lock_guard lock(gMutex);
        if (gMusic) return *gMusic;
    }
    if (auto dir = env("SONDRIFT_MUSIC")) return *dir;
    // An XDG user folder is used only when user-dirs.dirs can be opened and holds the key with a
    // non-empty value.
    if (auto dir = xdgUserDir("XDG_MUSIC_DIR")) return *dir;
    return userHome() / "Music";
}

fs::path AppHome::cameraRoll() {
    {
        std::lock_guard lock(gMutex);
        if (gCameraRoll) return *gCameraRoll;
    }
    if (auto dir = env("SONDRIFT_CAMERA_ROLL")) return *dir;
    if (auto dir = xdgUserDir("XDG_VIDEOS_DIR")) return *dir;
    return userHome() / "Videos";
}

fs::path AppHome::resource(const std::string& name, const std::string& type) {
    // An empty type leaves the name without an extension: resource("Rain", "") gives
    // <resources>/Rain.
    return resources() / (type.empty() ? name : name + "." + type);
}

void AppHome::setHome(const fs::path& path) {
    {
        std::lock_guard lock(gMutex);
        // The lock is released before createFolders runs, because createFolders calls home(),
        // which takes the same non-recursive mutex.
        gHome = path;
    }
    createFolders();
}

void AppHome::setResources(const fs::path& path) {
    std::lock_guard lock(gMutex);
    gResources = path;
}

void AppHome::setMusic(const fs::path& path) {
    std::lock_guard lock(gMutex);
    gMusic = path;
}

void AppHome::setCameraRoll(const fs::path& path) {
    std::lock_guard lock(gMutex);
    gCameraRoll = path;
}

bool AppHome::createFolders(std::string* reason) {
    for (const auto& dir : {documents(), caches(), tmp(), preferences()}) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        // A folder passes only if it is a folder after the attempt. Otherwise the reason quotes
        // the filesystem error when there is one, and else says the path is not a folder.
        if (!ec && fs::is_directory(dir, ec)) continue;
        if (reason)
            *reason = "the application home cannot hold its folders (cannot make " + dir.string() + ": " +
                      (ec ? ec.message() : std::string("it is not a folder")) + ")";
        // Once one folder fails, the later folders are not tried.
        return false;
    }
    return true;
}

fs::path AppHome::inFolderMadeIfMissing(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    // An error from this check is not reported; a failing check just leads to an attempt to create
    // the folder.
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) logLine("create dir path=%s, error=%s", folder.c_str(), ec.message().c_str());
    }
    // The path is returned even when creating the folder failed.
    return folder / name;
}

}  // namespace sondrift::core
