// Feeds arbitrary addresses to the media URL parser, and checks that a path written as a
// "file://" URL reads back as the same path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/media/MediaURL.h"
#include "tests/fuzz/FuzzFiles.h"

using sondrift::media::MediaURL;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sondrift::fuzz::prepareEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)MediaURL::pathFromURL(text);
    if (!text.empty() && text[0] == '/' && text.find('\0') == std::string::npos) {
        const std::string url = MediaURL::fileURLWithPath(text);
        auto back = MediaURL::pathFromURL(url);
        if (!back || back->string() != text) std::abort();
    }
    return 0;
}
