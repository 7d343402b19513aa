// Writes the empty history store that the application bundle carries as its seed copy.
// Usage: make_history_seed <output file>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/services/HistoryStore.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path output = argv[1];
    // Written beside the output and renamed, so a failed run never leaves a partial seed.
    fs::path staging = output.string() + ".partial";
    std::string error;
    if (!sondrift::services::HistoryStore::writeSeed(staging, &error)) {
        std::fprintf(stderr, "make_history_seed: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    fs::rename(staging, output, ec);
    if (ec) {
        std::fprintf(stderr, "make_history_seed: %s\n", ec.message().c_str());
        fs::remove(staging, ec);
        return 1;
    }
    return 0;
}
