#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace sondrift::core {

// Reads a settings file of JSON (the user defaults, config.json) and says where it is broken:
// a syntax error comes with its line and column, as an editor shows them, so that a user can
// mend a hand-edited file.
//
// Thread safety: plain functions; any thread.
class JsonFile {
  public:
    enum class Status {
        Absent,      // no file
        Read,        // *value holds the file's object
        Unreadable,  // the file is there but could not be read (not permitted)
        Malformed,   // not JSON, or JSON but not an object
    };
    // Fills value when Read; otherwise problem says why in words ("line 3, column 1: syntax
    // error while parsing object key - unexpected '}'; expected string literal").
    static Status read(const std::filesystem::path& path, nlohmann::json& value,
                       std::string& problem);

    struct Position {
        std::size_t line = 1;    // from 1
        std::size_t column = 1;  // from 1, in bytes
    };
    // The line and column of the parser's error position: `byte` as nlohmann's parse_error
    // counts it (1 for the first byte of the text, the text's size + 1 for its end).
    static Position positionOf(std::string_view text, std::size_t byte);
};

}  // namespace sondrift::core
