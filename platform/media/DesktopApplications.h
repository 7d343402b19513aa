#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sondrift::media {

// One application of the desktop, from its .desktop file.
struct DesktopApplication {
    std::string desktopId;  // "org.gnome.Totem.desktop"
    std::string name;       // the Name= line
    std::string exec;       // the Exec= line, unescaped
    std::filesystem::path desktopFile;
};

// "Open in another application": the desktop's applications that open a file's type, from
// the shared MIME database of the XDG data folders ($XDG_DATA_HOME, $XDG_DATA_DIRS): the
// type from the file name through mime/globs2 (and mime/aliases), the applications from
// applications/mimeinfo.cache and the MimeType= lines of the .desktop files.
//
// An application is started with the file's absolute path as one argument and no shell:
// the Exec line is split by the desktop-entry quoting rules, %f %F %u %U become the path,
// the other field codes are removed, and the program is started with posix_spawnp.
// Applications that need a terminal, hidden ones and those whose TryExec is missing are
// not offered.
//
// Thread safety: any thread; each call reads the database afresh.
class DesktopApplications {
  public:
    DesktopApplications();
    explicit DesktopApplications(std::vector<std::filesystem::path> dataDirs);

    // "application/octet-stream" when no pattern matches.
    std::string mimeTypeForPath(const std::filesystem::path& file) const;
    std::vector<DesktopApplication> applicationsForMimeType(const std::string& mimeType) const;
    // Empty when no application opens the file: the caller then offers the file otherwise.
    std::vector<DesktopApplication> applicationsForPath(const std::filesystem::path& file) const;

    // The program and its arguments for opening the file; nothing when the Exec line is
    // malformed (an unclosed quote) or empty.
    static std::optional<std::vector<std::string>> commandLine(
        const DesktopApplication& application, const std::filesystem::path& file);

    enum class Reap { InBackground, ByCaller };
    // Starts the application on the file. With Reap::InBackground a thread of ours collects
    // the ended process; ByCaller leaves that to the caller (tests wait for it).
    static bool open(const DesktopApplication& application, const std::filesystem::path& file,
                     std::string* error = nullptr, pid_t* pid = nullptr,
                     Reap reap = Reap::InBackground);

    const std::vector<std::filesystem::path>& dataDirs() const { return dataDirs_; }

  private:
    std::vector<std::filesystem::path> dataDirs_;
};

}  // namespace sondrift::media
