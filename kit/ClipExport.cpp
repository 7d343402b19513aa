/*
 * Names and guards the outputs of clip exports. isSameFile compares two paths even when one of
 * them does not exist yet. distinctFrom and clipPath build output names that do not resolve to the
 * source. exportRange checks the range and the output before it hands the work to
 * AudioRangeExport.
 */
#include "kit/ClipExport.h"

#include <cmath>
#include <system_error>

#include "platform/media/MediaURL.h"

namespace sondrift::kit {
namespace fs = std::filesystem;

std::optional<fs::path> ClipExport::sourcePath(const std::string& url) {
    return media::MediaURL::pathFromURL(url);
}

bool ClipExport::isSameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // When equivalent answers false or fails (for instance because a path is missing), the names
    // are compared again after resolving them.
    if (fs::equivalent(a, b, ec) && !ec) return true;
    // One of them does not exist (yet): compare what the names resolve to.
    const fs::path left = fs::weakly_canonical(a, ec);
    // If resolving fails, the paths are compared as text after normalizing, so "a/./b" still
    // matches "a/b".
    if (ec) return a.lexically_normal() == b.lexically_normal();
    const fs::path right = fs::weakly_canonical(b, ec);
    if (ec) return a.lexically_normal() == b.lexically_normal();
    return left == right;
}

fs::path ClipExport::distinctFrom(const fs::path& candidate, const fs::path& source) {
    if (!isSameFile(candidate, source)) return candidate;
    const fs::path folder = candidate.parent_path();
    const std::string stem = candidate.stem().string();
    const std::string extension = candidate.extension().string();
    // Here candidate is the source, so numbered names are tried in turn; for "clip.m4a" the first
    // try is "clip-1.m4a", then "clip-2.m4a", until one does not resolve to the source.
    for (int n = 1;; ++n) {
        fs::path next = folder / (stem + "-" + std::to_string(n) + extension);
        if (!isSameFile(next, source)) return next;
    }
}

fs::path ClipExport::clipPath(const fs::path& folder, std::time_t now, const fs::path& source) {
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    // The date-and-time text fits the 64-byte buffer with room to spare, and the colons are kept
    // in the name.
    std::strftime(name, sizeof name, "%Y-%m-%d_%H:%M:%S", &local);
    return distinctFrom(folder / (std::string(name) + ".m4a"), source);
}

core::Result<ClipExport::Written> ClipExport::exportRange(const fs::path& source,
                                                          double startSeconds, double endSeconds,
                                                          const fs::path& output,
                                                          const core::CancelToken* cancel) {
    using Answer = core::Result<Written>;
    // Infinite, NaN, equal or reversed marks all fail with kEmptyRange, before the disk is
    // touched.
    if (!std::isfinite(startSeconds) || !std::isfinite(endSeconds) || !(endSeconds > startSeconds))
        return Answer::failure(kEmptyRange);
    // A second guard besides distinctFrom: a caller that passes the source itself as the output is
    // refused here.
    if (isSameFile(output, source))
        return Answer::failure("the clip would replace its own source " + source.string());
    return media::AudioRangeExport::exportRange(source, startSeconds, endSeconds, output, cancel);
}

}  // namespace sondrift::kit
