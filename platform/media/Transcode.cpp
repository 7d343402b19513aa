#include "platform/media/Transcode.h"

#include <algorithm>
#include <vector>

#include "platform/core/StagedFile.h"

namespace sondrift::media {

core::Result<std::int64_t> Transcode::run(AudioSource& source, const std::filesystem::path& target,
                                          const OpenSink& openSink, const Options& options) {
    using Answer = core::Result<std::int64_t>;
    const auto cancelled = [&] { return options.cancel && options.cancel->isCancelled(); };
    if (cancelled()) return Answer::cancelled();

    core::StagedFile staged(target);
    if (!staged.isValid())
        return Answer::failure("no working file can be made in " + target.parent_path().string());
    std::string error;
    std::unique_ptr<AudioSink> sink = openSink ? openSink(staged.path(), &error) : nullptr;
    if (!sink)
        return Answer::failure(options.resultName + " cannot be written" +
                               (error.empty() ? "" : " (" + error + ")"));

    const int channels = source.channels();
    const std::int64_t blockFrames = std::max<std::int64_t>(1, options.blockFrames);
    const std::int64_t total = source.lengthFrames();
    std::vector<std::int16_t> block(static_cast<std::size_t>(blockFrames * channels));
    std::int64_t done = 0;
    std::string failure;
    bool stopped = false;
    for (;;) {
        if (cancelled()) {
            stopped = true;
            break;
        }
        std::int64_t want = blockFrames;
        if (options.stopAtLength && total > 0) {
            if (done >= total) break;
            want = std::min(want, total - done);
        }
        const std::int64_t got = source.read(block.data(), want);
        if (got < 0) {
            failure = options.sourceName + " cannot be read (" + std::to_string(got) + ")";
            break;
        }
        if (got == 0) break;
        if (options.work && !options.work(block.data(), got, channels)) {
            failure = options.sourceName + " cannot be processed";
            break;
        }
        if (!sink->write(block.data(), got)) {
            failure = options.resultName + " cannot be written";
            break;
        }
        done += got;
        if (options.progress) options.progress(done, total);
    }
    const bool finished = sink->finish();
    sink.reset();
    if (stopped) return Answer::cancelled();
    if (!failure.empty()) return Answer::failure(failure);
    if (!finished) return Answer::failure(options.resultName + " cannot be completed");
    if (options.requireFrames && done == 0)
        return Answer::failure(options.sourceName + " holds no sound");
    if (!options.commit) {
        if (options.scratch && !options.scratch(staged.path(), done))
            return Answer::failure(options.resultName + " cannot be completed");
        return Answer::success(done);
    }
    if (cancelled()) return Answer::cancelled();
    if (!staged.commit())
        return Answer::failure(target.filename().string() + " cannot be replaced");
    return Answer::success(done);
}

}  // namespace sondrift::media
