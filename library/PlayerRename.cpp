#include "library/PlayerRename.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/core/FileNameValidator.h"

namespace sondrift::library {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kTitleCutCharacters = 4;

bool isContinuationByte(char c) {
    return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}

// The byte offset where the last `count` characters of the UTF-8 text begin, or npos when the
// text holds fewer characters. A stray continuation byte (a name that is not UTF-8) counts as a
// character of its own once three of them have been passed, so a cut never runs away.
std::size_t startOfLastCharacters(std::string_view text, std::size_t count) {
    std::size_t end = text.size();
    for (std::size_t n = 0; n < count; ++n) {
        if (end == 0) return std::string_view::npos;
        std::size_t start = end - 1;
        int passed = 0;
        while (start > 0 && isContinuationByte(text[start]) && passed < 3) {
            --start;
            ++passed;
        }
        end = start;
    }
    return end;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::error_code lastError() {
    return {errno, std::system_category()};
}

std::error_code renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    return lastError();
}

// Without an atomic no-replace rename, a hard link gives the same guarantee: link() never
// replaces an existing name. The old name goes only once the new one stands; if it cannot go,
// the new link is taken back so that the file keeps exactly its old name.
std::error_code linkThenUnlink(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return lastError();
    if (::unlink(from.c_str()) != 0) {
        std::error_code error = lastError();
        ::unlink(to.c_str());
        return error;
    }
    return {};
}

PlayerRename::Result failure(PlayerRename::Status status, std::string error) {
    PlayerRename::Result result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

}  // namespace

std::string PlayerRename::title(const fs::path& filepath) {
    const std::string name = filepath.filename().string();
    const std::size_t cut = startOfLastCharacters(name, kTitleCutCharacters);
    if (cut == std::string_view::npos) return name;
    return name.substr(0, cut);
}

std::string PlayerRename::fieldText(const fs::path& filepath) {
    return filepath.stem().string();
}

PlayerRename::Result PlayerRename::rename(kit::File& file, std::string_view typed) {
    bool onlyBlanks = true;
    for (char c : typed) {
        if (!isBlank(c)) {
            onlyBlanks = false;
            break;
        }
    }
    if (onlyBlanks) return failure(Status::EmptyName, "the name is empty");

    const fs::path& oldPath = file.filepath();
    std::string extension = oldPath.extension().string();
    if (!extension.empty()) extension.erase(0, 1);  // the dot

    core::FileNameValidator::Problem problem = core::FileNameValidator::Problem::None;
    const auto newPath = core::FileNameValidator::outputPath(
        oldPath.parent_path(), typed, extension, core::FileNameValidator::Charset::Any, &problem);
    if (!newPath) return failure(Status::InvalidName, core::FileNameValidator::describe(problem));

    Result result;
    result.title = std::string(typed);
    if (*newPath == oldPath) {
        result.status = Status::Unchanged;
        return result;
    }

    if (std::error_code error = moveWithoutReplacing(oldPath, *newPath)) {
        if (error == std::errc::file_exists)
            return failure(Status::NameTaken, "a file with that name exists already");
        return failure(Status::MoveFailed, error.message());
    }
    file.setFilepath(*newPath);
    result.status = Status::Renamed;
    return result;
}

std::error_code PlayerRename::moveWithoutReplacing(const fs::path& from, const fs::path& to,
                                                   MoveMethod method) {
    switch (method) {
        case MoveMethod::RenameNoReplace:
            return renameNoReplace(from, to);
        case MoveMethod::LinkThenUnlink:
            return linkThenUnlink(from, to);
        case MoveMethod::Automatic:
            break;
    }
    std::error_code error = renameNoReplace(from, to);
    // Older kernels lack the call (ENOSYS); some file systems refuse the flag (EINVAL).
    if (error == std::errc::function_not_supported || error == std::errc::invalid_argument)
        return linkThenUnlink(from, to);
    return error;
}

}  // namespace sondrift::library
