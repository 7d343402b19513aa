#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sondrift::library {

// The file name a music-library import is saved under: the item's title, made safe. A title
// comes from the song's tags, so it is outside input: whatever it holds, the name stays one
// plain entry of the documents folder.
//
// "/", NUL and other control characters and bytes that are not UTF-8 become "_", as do dots at
// the start (no hidden files, no "." or ".."); a title too long for the file system is cut at
// a character boundary; an empty title gets kDefaultName. Any thread.
class ImportFileName {
  public:
    static constexpr const char* kDefaultName = "Imported Song";
    static constexpr const char* kExtension = "m4a";

    // The safe base name (without the extension).
    static std::string safeName(std::string_view title);
    // <folder>/<safe name>.m4a
    static std::filesystem::path outputPath(const std::filesystem::path& folder,
                                            std::string_view title);
};

}  // namespace sondrift::library
