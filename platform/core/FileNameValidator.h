#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sondrift::core {

// The one check for a file name that the user typed. Every screen that asks for a name and
// every writer that turns a typed name into a file goes through it, so that a typed name can
// never leave the folder it was meant for, and never names something the file system would
// refuse or misread.
//
// A typed name is refused when it is empty or only blanks, is "." or "..", contains "/", NUL,
// a control character (C0, DEL or C1) or a character that reorders text (a right-to-left
// override and its kin, which make a shown name lie about its extension), is not valid UTF-8,
// does not fit in 255 bytes once the dot and the extension are added, or names one of the
// application's own working files in the documents folder (a save's staging file, which the
// next start removes; "ShareFile.mp3", which the library hides; the beat calculator's take
// "record.wav", which every take overwrites). With Charset::Ascii (writers whose encoder needs an ASCII
// name) a name with any byte outside ASCII is refused as well; this looks at the typed name
// only, never at the folder it goes into. Any thread.
class FileNameValidator {
  public:
    enum class Charset { Any, Ascii };

    enum class Problem {
        None,
        Empty,
        Blank,             // only blanks
        DotName,           // "." or ".."
        Slash,             // contains "/"
        ControlCharacter,  // NUL, C0, DEL or C1
        Reordering,        // a bidirectional override, embedding, isolate or mark
        InvalidText,       // not valid UTF-8
        NotAscii,          // a byte outside ASCII under Charset::Ascii
        TooLong,           // "<name>.<extension>" longer than 255 bytes
        OutsideFolder,     // the resulting path's parent is not the folder
        WorkingFile,       // the name of one of the application's own working files
    };

    static constexpr std::size_t kMaxFileNameBytes = 255;

    // Checks the typed base name as it becomes "<name>.<extension>" (just "<name>" when the
    // extension is empty).
    static Problem check(std::string_view name, std::string_view extension,
                         Charset charset = Charset::Any);
    static bool isValid(std::string_view name, std::string_view extension,
                        Charset charset = Charset::Any) {
        return check(name, extension, charset) == Problem::None;
    }

    // "<folder>/<name>.<extension>" when the name passes and the path's parent is the folder
    // itself; nothing otherwise, with the reason in *problem.
    static std::optional<std::filesystem::path> outputPath(const std::filesystem::path& folder,
                                                           std::string_view name,
                                                           std::string_view extension,
                                                           Charset charset = Charset::Any,
                                                           Problem* problem = nullptr);

    // A short English reason, for log lines.
    static const char* describe(Problem problem);
};

}  // namespace sondrift::core
