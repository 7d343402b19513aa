#pragma once

#include <filesystem>
#include <string>

namespace sondrift::core {

// The folders of the phone, played by the process.
//   home: $SONDRIFT_HOME, else $XDG_DATA_HOME/sondrift, else ~/.local/share/sondrift
//   Documents/ (saved results), Library/Caches/, tmp/, Library/Preferences/
//   resources: the bundle ($SONDRIFT_RESOURCES, else "resources" next to the executable,
//   else the build's resources folder, else /usr/share/sondrift)
//   music: $SONDRIFT_MUSIC, else the XDG music folder, else ~/Music
//   camera roll: $SONDRIFT_CAMERA_ROLL, else the XDG videos folder, else ~/Videos
// The set* calls (command-line flags, tests) win over the environment. Any thread may read.
class AppHome {
public:
    static std::filesystem::path home();
    static std::filesystem::path documents();
    static std::filesystem::path caches();
    static std::filesystem::path tmp();
    static std::filesystem::path preferences();
    static std::filesystem::path resources();
    static std::filesystem::path music();
    static std::filesystem::path cameraRoll();

    // A file in the bundle: resource("Rain", "mp3") → <resources>/Rain.mp3.
    static std::filesystem::path resource(const std::string& name, const std::string& type);

    static void setHome(const std::filesystem::path& path);
    static void setResources(const std::filesystem::path& path);
    static void setMusic(const std::filesystem::path& path);
    static void setCameraRoll(const std::filesystem::path& path);

    // Makes the home's folders; called at start and whenever the home changes. False (with the
    // reason, in words) when one of them cannot be made: the home is a file, or lies where
    // nothing may be written.
    static bool createFolders(std::string* reason = nullptr);
    // folder / name, the folder made first when it is not there (a failure is logged, and the
    // path is answered all the same: whoever opens it then says why).
    static std::filesystem::path inFolderMadeIfMissing(const std::filesystem::path& folder,
                                                       const std::string& name);
};

}  // namespace sondrift::core
