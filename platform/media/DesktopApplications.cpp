/*
 * Finds the desktop applications that can open a file and starts one with it, following the XDG
 * data-folder layout. mimeTypeForPath matches the file name against the mime globs2 patterns.
 * applicationsForMimeType widens the type by its aliases, gathers desktop ids from mimeinfo.cache
 * files and from the MimeType keys of every .desktop file, and keeps the entries that can be
 * launched. open expands the chosen entry's Exec line with commandLine and spawns it. Each query
 * rereads the files under dataDirs_, so nothing is kept between calls.
 */
#include "platform/media/DesktopApplications.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace sondrift::media {
namespace fs = std::filesystem;
namespace {

// Empty fields are dropped, so a doubled or trailing separator adds nothing: "a::b:" split at ':'
// gives a and b.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Only spaces, tabs and carriage returns are stripped; an all-blank text gives an empty one.
std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// The user's data folder comes first, so its files win wherever the first occurrence is kept.
// XDG_DATA_DIRS falls back to /usr/local/share:/usr/share when it is unset or empty.
std::vector<fs::path> defaultDataDirs() {
    std::vector<fs::path> dirs;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome)
        dirs.emplace_back(dataHome);
    else if (home && *home)
        dirs.push_back(fs::path(home) / ".local" / "share");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    for (const auto& dir : split(list, ':')) dirs.emplace_back(dir);
    return dirs;
}

// The escapes of a desktop-entry string value: \s \n \t \r \\.
std::string unescapeValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the end is kept as it is. An unknown escape keeps both the backslash
        // and its character.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += '\\';
                out += next;
        }
    }
    return out;
}

// The keys of a .desktop file's [Desktop Entry] group (localized keys left out).
std::map<std::string, std::string> readDesktopEntry(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Any other group header stops reading keys until [Desktop Entry] appears again.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trim(line.substr(0, equals));
        // Keys with a locale suffix in brackets are skipped, so Name holds the unlocalized value.
        if (key.find('[') != std::string::npos) continue;
        // When a key repeats, its first value is kept.
        if (!keys.count(key)) keys[key] = unescapeValue(trim(line.substr(equals + 1)));
    }
    return keys;
}

bool isExecutable(const std::string& program) {
    if (program.empty()) return false;
    // A name with a slash is checked as a path. Otherwise each PATH folder is tried, with
    // /usr/bin:/bin when PATH is unset.
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    for (const auto& dir : split(path ? path : "/usr/bin:/bin", ':'))
        if (::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

struct Glob {
    int weight;
    std::string type;
    std::string pattern;
    bool caseSensitive;
};

// The lines of every data folder are joined. A line with fewer than three fields, or with the
// __NOGLOBS__ marker, is skipped; cs in the fourth field makes the match case-sensitive, and a
// weight that is not a number reads as 0.
std::vector<Glob> readGlobs(const std::vector<fs::path>& dirs) {
    std::vector<Glob> globs;
    for (const auto& dir : dirs) {
        std::ifstream in(dir / "mime" / "globs2");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            auto fields = split(line, ':');
            if (fields.size() < 3 || fields[2] == "__NOGLOBS__") continue;
            Glob glob;
            glob.weight = std::atoi(fields[0].c_str());
            glob.type = fields[1];
            glob.pattern = fields[2];
            glob.caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
            globs.push_back(glob);
        }
    }
    return globs;
}

// alias → canonical type.
std::map<std::string, std::string> readAliases(const std::vector<fs::path>& dirs) {
    std::map<std::string, std::string> aliases;
    for (const auto& dir : dirs) {
        std::ifstream in(dir / "mime" / "aliases");
        std::string alias, canonical;
        while (in >> alias >> canonical) aliases.emplace(alias, canonical);
    }
    return aliases;
}

// Every .desktop file under the applications folders: desktop id → file. A folder earlier in
// the list hides the same id in a later one; subfolders join the id with '-'.
std::map<std::string, fs::path> desktopFiles(const std::vector<fs::path>& dirs) {
    std::map<std::string, fs::path> files;
    for (const auto& dir : dirs) {
        const fs::path root = dir / "applications";
        std::error_code ec;
        if (!fs::is_directory(root, ec)) continue;
        for (fs::recursive_directory_iterator
                 it(root, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            if (it->path().extension() != ".desktop" || !it->is_regular_file(ec)) continue;
            // A file at applications/kde/app.desktop gets the id kde-app.desktop.
            std::string id = it->path().lexically_relative(root).generic_string();
            std::replace(id.begin(), id.end(), '/', '-');
            // emplace keeps the first file for an id, which is how an earlier folder hides the
            // same id in a later one.
            files.emplace(id, it->path());
        }
    }
    return files;
}

// Desktop ids the mimeinfo.cache files list for any of the types, in their order.
std::vector<std::string> cachedIds(const std::vector<fs::path>& dirs,
                                   const std::set<std::string>& types) {
    std::vector<std::string> ids;
    for (const auto& dir : dirs) {
        std::ifstream in(dir / "applications" / "mimeinfo.cache");
        std::string line;
        bool inCache = false;
        while (std::getline(in, line)) {
            line = trim(line);
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == '[') {
                inCache = line == "[MIME Cache]";
                continue;
            }
            const auto equals = line.find('=');
            if (!inCache || equals == std::string::npos) continue;
            // Only lines of the [MIME Cache] group with a wanted type are used. An id already
            // listed by an earlier line or folder keeps its first place.
            if (!types.count(line.substr(0, equals))) continue;
            for (const auto& id : split(line.substr(equals + 1), ';'))
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    }
    return ids;
}

// These field codes stand for nothing in the argument list: a word made of one of them alone is
// dropped, and inside a longer word they expand to nothing.
bool isRemovedFieldCode(char code) {
    return std::strchr("icdDnNvmk", code) != nullptr;
}
bool isFileFieldCode(char code) {
    return code == 'f' || code == 'F' || code == 'u' || code == 'U';
}

}  // namespace

DesktopApplications::DesktopApplications() : dataDirs_(defaultDataDirs()) {}

DesktopApplications::DesktopApplications(std::vector<fs::path> dataDirs)
    : dataDirs_(std::move(dataDirs)) {}

// globs2 is reread on each call. For archive.tar.gz, *.tar.gz and *.gz at the same weight both
// match, and the longer *.tar.gz wins. A name that matches no pattern gets
// application/octet-stream.
std::string DesktopApplications::mimeTypeForPath(const fs::path& file) const {
    const std::string name = file.filename().string();
    const Glob* best = nullptr;
    const std::vector<Glob> globs = readGlobs(dataDirs_);
    for (const auto& glob : globs) {
        if (::fnmatch(glob.pattern.c_str(), name.c_str(), glob.caseSensitive ? 0 : FNM_CASEFOLD) !=
            0)
            continue;
        // The heaviest pattern wins; among equals the longest, the most specific one.
        if (!best || glob.weight > best->weight ||
            (glob.weight == best->weight && glob.pattern.size() > best->pattern.size()))
            best = &glob;
    }
    return best ? best->type : "application/octet-stream";
}

std::vector<DesktopApplication> DesktopApplications::applicationsForMimeType(
    const std::string& mimeType) const {
    // The set starts with the asked type and its canonical type, then gains each alias whose
    // target is already in the set when the loop reaches it.
    std::set<std::string> types = {mimeType};
    const auto aliases = readAliases(dataDirs_);
    auto canonical = aliases.find(mimeType);
    if (canonical != aliases.end()) types.insert(canonical->second);
    for (const auto& [alias, target] : aliases)
        if (types.count(target)) types.insert(alias);

    // Each .desktop file is read once, both to find those declaring a wanted type and to keep its
    // keys for the checks below.
    const auto files = desktopFiles(dataDirs_);
    std::vector<std::string> ids = cachedIds(dataDirs_, types);
    std::vector<std::string> declared;
    std::map<std::string, std::map<std::string, std::string>> entries;
    for (const auto& [id, path] : files) {
        auto entry = readDesktopEntry(path);
        for (const auto& type : split(entry["MimeType"], ';'))
            if (types.count(type)) {
                declared.push_back(id);
                break;
            }
        entries.emplace(id, std::move(entry));
    }
    // Cached ids keep their cache order and come first. Ids found only through MimeType keys
    // follow in sorted order, without duplicates.
    std::sort(declared.begin(), declared.end());
    for (const auto& id : declared)
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);

    std::vector<DesktopApplication> applications;
    for (const auto& id : ids) {
        auto file = files.find(id);
        if (file == files.end()) continue;  // listed in a cache, but the file is gone
        auto& entry = entries[id];
        // An entry must be an application with an Exec line. It must not be hidden or meant for a
        // terminal, and a TryExec it names must be runnable.
        if (entry["Type"] != "Application" || entry["Exec"].empty()) continue;
        if (entry["Hidden"] == "true" || entry["Terminal"] == "true") continue;
        if (!entry["TryExec"].empty() && !isExecutable(entry["TryExec"])) continue;
        DesktopApplication application;
        application.desktopId = id;
        application.name = entry["Name"].empty() ? id : entry["Name"];
        application.exec = entry["Exec"];
        application.desktopFile = file->second;
        // A trial expansion with / as the file drops entries whose Exec line does not yield a
        // command.
        if (!commandLine(application, "/")) continue;
        applications.push_back(std::move(application));
    }
    return applications;
}

std::vector<DesktopApplication> DesktopApplications::applicationsForPath(
    const fs::path& file) const {
    return applicationsForMimeType(mimeTypeForPath(file));
}

std::optional<std::vector<std::string>> DesktopApplications::commandLine(
    const DesktopApplication& application, const fs::path& file) {
    // Split by the quoting rules of the Exec key: double quotes group, and inside them a
    // backslash escapes " ` $ and itself.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    const std::string& exec = application.exec;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            // Outside quotes a backslash is an ordinary character. Inside quotes it escapes only
            // the four listed characters, so any other pair stays as both characters.
            if (c == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1])) {
                word += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '"') {
            // An opening quote starts a word even when nothing follows, so "" yields an empty
            // argument.
            quoted = inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    // An unclosed quote makes the whole line unreadable.
    if (quoted) return std::nullopt;
    if (inWord) words.push_back(word);

    // The program itself never comes from the file.
    if (words.empty() || words[0].find('%') != std::string::npos) return std::nullopt;

    // The path is made absolute against the current folder and normalized, so a relative name
    // still reaches the program.
    const std::string path = fs::absolute(file).lexically_normal().string();
    std::vector<std::string> arguments;
    bool placed = false;
    for (const auto& original : words) {
        if (original.size() == 2 && original[0] == '%' && isRemovedFieldCode(original[1])) continue;
        std::string expanded;
        for (std::size_t i = 0; i < original.size(); ++i) {
            if (original[i] != '%' || i + 1 == original.size()) {
                expanded += original[i];
                continue;
            }
            const char code = original[++i];
            if (code == '%') {
                expanded += '%';
            } else if (isFileFieldCode(code)) {
                // One file only: a second file code in the line gets nothing.
                if (!placed) expanded += path;
                placed = true;
            }
        }
        // A word that held only codes and expanded to nothing is left out, while a word without
        // any % is kept even when empty. For example, app --x=%f with /tmp/a.mov gives app and
        // --x=/tmp/a.mov.
        if (!expanded.empty() || original.find('%') == std::string::npos)
            arguments.push_back(expanded);
    }
    // The program must stay the first argument and must not be empty.
    if (arguments.empty() || arguments[0].empty()) return std::nullopt;
    // An Exec line without a file code still gets the file as its last argument.
    if (!placed) arguments.push_back(path);
    return arguments;
}

bool DesktopApplications::open(const DesktopApplication& application, const fs::path& file,
                               std::string* error, pid_t* pidOut, Reap reap) {
    auto arguments = commandLine(application, file);
    if (!arguments) {
        if (error) *error = "the application's command line cannot be read";
        return false;
    }
    std::vector<char*> argv;
    // argv points into the strings held by arguments, which outlive the spawn call.
    for (auto& argument : *arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard input is /dev/null; it inherits the other standard streams.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the application outlives us and ignores our terminal's signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawnp searches PATH for a program name without a slash, and it answers an error
    // number rather than setting errno.
    const int status = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) {
        if (error) *error = "cannot start " + std::string(argv[0]) + ": " + std::strerror(status);
        return false;
    }
    if (pidOut) *pidOut = pid;
    // With Reap::InBackground a detached thread waits for the child so it does not stay a zombie;
    // otherwise waiting for the pid is left to the caller.
    if (reap == Reap::InBackground) std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace sondrift::media
