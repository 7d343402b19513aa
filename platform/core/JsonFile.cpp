/*
 * Reads a JSON settings file and turns each failure into a Status plus a readable problem string.
 * Parse errors are located with positionOf, which converts the parser's byte count into a line and
 * column counted from 1.
 */
#include "platform/core/JsonFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sondrift::core {
namespace fs = std::filesystem;

JsonFile::Position JsonFile::positionOf(std::string_view text, std::size_t byte) {
    // The byte the parser stopped at, as an index into the text.
    const std::size_t at = std::min(byte > 0 ? byte - 1 : 0, text.size());
    Position position;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++position.line;
            lineStart = i + 1;
        }
    }
    position.column = at - lineStart + 1;
    return position;
}

JsonFile::Status JsonFile::read(const fs::path& path, nlohmann::json& value, std::string& problem) {
    std::error_code ec;
    // An error from exists() counts as a missing file.
    if (!fs::exists(path, ec)) return Status::Absent;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = std::strerror(errno);
        return Status::Unreadable;
    }
    // The whole file is read in binary mode, so the parser's byte counts line up with the indexes
    // positionOf walks.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        problem = "cannot be read";
        return Status::Unreadable;
    }
    try {
        nlohmann::json parsed = nlohmann::json::parse(text);
        // Valid JSON that is not an object, such as an array or a number, is reported by its type
        // name.
        if (!parsed.is_object()) {
            problem = std::string("holds a JSON ") + parsed.type_name() + ", not an object";
            return Status::Malformed;
        }
        value = std::move(parsed);
        return Status::Read;
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's own text after its "[json.exception…] parse error at …: " prefix.
        std::string what = error.what();
        const std::size_t colon = what.find(": ");
        // Everything up to and including the first ": " is dropped, leaving the parser's own
        // description.
        if (colon != std::string::npos) what.erase(0, colon + 2);
        const Position position = positionOf(text, error.byte);
        problem = "line " + std::to_string(position.line) + ", column " +
                  std::to_string(position.column) + ": " + what;
        return Status::Malformed;
    } catch (const nlohmann::json::exception& error) {
        // Well-formed text the parser cannot hold, such as a number past a double's range.
        std::string what = error.what();
        const std::size_t bracket = what.find("] ");
        if (bracket != std::string::npos) what.erase(0, bracket + 2);
        problem = what;
        return Status::Malformed;
    }
}

}  // namespace sondrift::core
