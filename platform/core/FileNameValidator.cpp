#include "platform/core/FileNameValidator.h"

#include <cstdint>
#include <string>

#include "platform/core/StagedFile.h"

namespace sondrift::core {
namespace fs = std::filesystem;
namespace {

// The invisible marks that change the order in which text is shown: the Arabic letter mark,
// the left-to-right and right-to-left marks, embeddings, overrides and isolates.
bool reordersText(std::uint32_t point) {
    return point == 0x061C || point == 0x200E || point == 0x200F ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

bool isBlankText(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t') return false;
    return true;
}

// The documents folder's files that belong to the application, not to the user.
bool isWorkingFileName(const std::string& fileName) {
    return StagedFile::isStagingName(fileName) || fileName == "ShareFile.mp3" ||
           fileName == "record.wav";
}

// Walks the UTF-8 text and answers the first problem it meets: a malformed sequence, or a
// control character (C0 and DEL are single bytes; C1 arrives as U+0080 … U+009F).
FileNameValidator::Problem checkText(std::string_view text) {
    using Problem = FileNameValidator::Problem;
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) return Problem::ControlCharacter;
            ++i;
            continue;
        }
        int length;
        std::uint32_t point;
        if ((byte & 0xE0) == 0xC0) {
            length = 2;
            point = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            point = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            point = byte & 0x07;
        } else {
            return Problem::InvalidText;
        }
        if (i + length > text.size()) return Problem::InvalidText;
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return Problem::InvalidText;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return Problem::InvalidText;
        if (point >= 0x80 && point <= 0x9F) return Problem::ControlCharacter;
        if (reordersText(point)) return Problem::Reordering;
        i += length;
    }
    return Problem::None;
}

}  // namespace

FileNameValidator::Problem FileNameValidator::check(std::string_view name,
                                                    std::string_view extension, Charset charset) {
    if (name.empty()) return Problem::Empty;
    if (isBlankText(name)) return Problem::Blank;
    if (name == "." || name == "..") return Problem::DotName;
    // ASCII is judged first, on the name exactly as typed, so that nothing a later step
    // strips or rewrites can turn a refused name into an accepted one.
    if (charset == Charset::Ascii) {
        for (char c : name)
            if (static_cast<std::uint8_t>(c) >= 0x80) return Problem::NotAscii;
    }
    if (name.find('/') != std::string_view::npos) return Problem::Slash;
    if (Problem text = checkText(name); text != Problem::None) return text;
    std::size_t bytes = name.size() + (extension.empty() ? 0 : 1 + extension.size());
    if (bytes > kMaxFileNameBytes) return Problem::TooLong;
    std::string fileName(name);
    if (!extension.empty()) {
        fileName += '.';
        fileName += extension;
    }
    if (isWorkingFileName(fileName)) return Problem::WorkingFile;
    return Problem::None;
}

std::optional<fs::path> FileNameValidator::outputPath(const fs::path& folder, std::string_view name,
                                                      std::string_view extension, Charset charset,
                                                      Problem* problem) {
    auto answer = [&](Problem p) -> std::optional<fs::path> {
        if (problem) *problem = p;
        return std::nullopt;
    };
    if (Problem p = check(name, extension, charset); p != Problem::None) return answer(p);
    // The extension comes from code, but it is held to the same rules: it must not move the
    // file either.
    if (extension.find('/') != std::string_view::npos) return answer(Problem::Slash);
    if (Problem p = checkText(extension); p != Problem::None) return answer(p);

    std::string fileName(name);
    if (!extension.empty()) {
        fileName += '.';
        fileName += extension;
    }
    fs::path path = folder / fileName;
    fs::path parent = path.lexically_normal().parent_path();
    fs::path expected = folder.lexically_normal();
    if (!expected.has_filename()) expected = expected.parent_path();
    if (parent != expected) return answer(Problem::OutsideFolder);
    if (problem) *problem = Problem::None;
    return path;
}

const char* FileNameValidator::describe(Problem problem) {
    switch (problem) {
        case Problem::None:
            return "valid";
        case Problem::Empty:
            return "the name is empty";
        case Problem::Blank:
            return "the name is only blanks";
        case Problem::DotName:
            return "the name is \".\" or \"..\"";
        case Problem::Slash:
            return "the name contains \"/\"";
        case Problem::ControlCharacter:
            return "the name contains a control character";
        case Problem::Reordering:
            return "the name contains a character that reorders text";
        case Problem::InvalidText:
            return "the name is not valid UTF-8 text";
        case Problem::NotAscii:
            return "the name contains a character outside ASCII";
        case Problem::TooLong:
            return "the name does not fit in 255 bytes";
        case Problem::OutsideFolder:
            return "the file would not lie in its folder";
        case Problem::WorkingFile:
            return "the name is taken by the application's own working files";
    }
    return "invalid";
}

}  // namespace sondrift::core
