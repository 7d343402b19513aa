// Feeds the audio-file reader WAVE files whose chunks (format, data, anything else) come from
// the fuzzer: the input follows a valid "RIFF....WAVE" header, so every run reaches the chunk
// parsing instead of dying on the magic bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sondrift::fuzz::prepareEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(12 + size);
    std::memcpy(file.data(), "RIFF", 4);
    const std::uint32_t riffSize = static_cast<std::uint32_t>(4 + size);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    std::memcpy(file.data() + 8, "WAVE", 4);
    if (size) std::memcpy(file.data() + 12, data, size);
    const auto path = sondrift::fuzz::writeInput("wav", file.data(), file.size());
    sondrift::fuzz::readWholeFile(path);
    return 0;
}
