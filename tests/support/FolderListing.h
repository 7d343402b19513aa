#pragma once

// What a folder holds, for the tests that check which files a step leaves behind (no staging
// or scratch files, a removed take).
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace sondrift::testing {

// The names of the entries of a folder, sorted.
inline std::vector<std::string> folderListing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace sondrift::testing
