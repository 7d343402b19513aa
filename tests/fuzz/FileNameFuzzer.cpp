// Feeds arbitrary typed names to the file-name validator: a name it accepts must make a path
// whose folder is exactly the given folder and whose file name is "<name>.<extension>".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/FileNameValidator.h"

using sondrift::core::FileNameValidator;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* kExtensions[] = {"", "m4a", "mp3", "wav", "aifc", "m4r", "mov"};
    const char* extension = kExtensions[(data[0] & 0x7f) % 7];
    const auto charset =
        (data[0] & 0x80) ? FileNameValidator::Charset::Ascii : FileNameValidator::Charset::Any;
    const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::filesystem::path folder = "/home/user/.local/share/sondrift/Documents";
    FileNameValidator::Problem problem{};
    auto path = FileNameValidator::outputPath(folder, name, extension, charset, &problem);
    const bool valid = FileNameValidator::isValid(name, extension, charset);
    if (valid != path.has_value()) std::abort();
    if (path) {
        std::string expected(name);
        if (*extension) expected += std::string(".") + extension;
        if (path->parent_path() != folder || path->filename().string() != expected) std::abort();
        if (expected.size() > FileNameValidator::kMaxFileNameBytes) std::abort();
    }
    (void)FileNameValidator::describe(problem);
    return 0;
}
