#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace sondrift::kit {

// One saved file: where it lies in the documents folder and when it was last modified.
//
// A record has no equality of its own: two records are the same file only when they are the
// same object (the library, the picker and the player's queue compare them by identity). Every
// listing makes fresh records. The player renames a file by writing its new path into the
// record. Main thread only.
class File {
  public:
    using Date = std::chrono::system_clock::time_point;

    File() = default;
    File(std::filesystem::path filepath, std::optional<Date> date)
        : filepath_(std::move(filepath)), date_(date) {}

    // The full path: the documents folder, a separator and the entry's name.
    const std::filesystem::path& filepath() const { return filepath_; }
    void setFilepath(std::filesystem::path filepath) { filepath_ = std::move(filepath); }

    // The modification date as the file system reported it when the record was made; nothing
    // for a record made without one.
    const std::optional<Date>& date() const { return date_; }
    void setDate(std::optional<Date> date) { date_ = date; }

    // The file URL of the path ("file://", percent-encoded where needed).
    std::string fileURL() const;

  private:
    std::filesystem::path filepath_;
    std::optional<Date> date_;
};

}  // namespace sondrift::kit
