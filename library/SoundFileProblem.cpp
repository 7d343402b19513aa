/*
 * Checks a path in order: whether it exists, is a regular file, is non-empty, probes as media and
 * has audio. It returns the first failed check as an Error, or nothing.
 */
#include "library/SoundFileProblem.h"

#include <system_error>

#include "platform/media/AudioDecoder.h"

namespace sondrift::library {
namespace fs = std::filesystem;
using core::Error;
using core::ErrorKind;

std::optional<Error> soundFileProblem(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (!fs::exists(status)) return Error(ErrorKind::NotFound, "");
    if (!fs::is_regular_file(status)) return Error(ErrorKind::Unreadable, "It is not a file");
    // An unreadable size sets the error and skips this check, leaving the probe to report the
    // problem.
    if (fs::file_size(path, error) == 0 && !error)
        return Error(ErrorKind::NoSound, "The file is empty");
    media::MediaInfo info;
    if (!media::probeMedia(path, info)) return Error(ErrorKind::Unreadable, "");
    if (!info.hasAudio) return Error(ErrorKind::NoSound, "");
    return std::nullopt;
}

Error whyUnplayable(const fs::path& path) {
    return soundFileProblem(path).value_or(Error(ErrorKind::Unreadable, ""));
}

}  // namespace sondrift::library
