// Feeds arbitrary bytes to the audio-file reader as a file of each extension the application
// opens: the first byte picks the extension, the rest is the file. The reader must answer a
// status or frames, never crash, hang or read out of bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sondrift::fuzz::prepareEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* kExtensions[] = {"wav", "aif", "aiff", "caf", "m4a",  "m4r",
                                        "mp3", "mp4", "mov",  "aac", "flac", "ogg"};
    if (size == 0) return 0;
    const char* extension = kExtensions[data[0] % (sizeof kExtensions / sizeof *kExtensions)];
    const auto path = sondrift::fuzz::writeInput(extension, data + 1, size - 1);
    sondrift::fuzz::readWholeFile(path);
    return 0;
}
