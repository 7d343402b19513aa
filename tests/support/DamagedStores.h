#pragma once

// The damage a store file suffers (a full disk that cut a write short, a stray program, a bad
// sector), for the tests of the stores that must set such a file aside and start again.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace sondrift::testing {

struct StoreDamage {
    const char* what;
    std::function<void(const std::filesystem::path& store)> spoil;
};

// Each spoils a closed store (its write-ahead log checkpointed into it) in place.
inline std::vector<StoreDamage> storeDamages() {
    namespace fs = std::filesystem;
    return {
        {"30 KB of random bytes",
         [](const fs::path& store) {
             std::mt19937 random(28);
             std::ofstream out(store, std::ios::binary | std::ios::trunc);
             for (int i = 0; i < 30 * 1024; ++i) out.put(static_cast<char>(random()));
         }},
        {"cut in half",
         [](const fs::path& store) { fs::resize_file(store, fs::file_size(store) / 2); }},
        {"only its first 100 bytes", [](const fs::path& store) { fs::resize_file(store, 100); }},
        {"a page inside overwritten",
         [](const fs::path& store) {
             const std::uintmax_t pages = fs::file_size(store) / 4096;
             std::fstream file(store, std::ios::binary | std::ios::in | std::ios::out);
             file.seekp(static_cast<std::streamoff>(std::max<std::uintmax_t>(1, pages / 2) * 4096));
             file << std::string(4096, '\xff');
         }},
    };
}

inline std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The copies of a store that were set aside: "<name>.corrupt-<time>", their own log files left
// out.
inline std::vector<std::filesystem::path> keptAside(const std::filesystem::path& store) {
    std::vector<std::filesystem::path> found;
    const std::string prefix = store.filename().string() + ".corrupt-";
    for (const auto& entry : std::filesystem::directory_iterator(store.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal"))
            continue;
        found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace sondrift::testing
