/*
 * Adapts an AudioSource, opened as stereo at the file's own rate, to a chunked decode loop. open
 * replaces any earlier source and clears the end flag. decode then answers Ok, End or Error for
 * each call.
 */
#include "platform/media/ChunkDecoder.h"

#include "platform/media/AudioSource.h"

namespace sondrift::media {

ChunkDecoder::ChunkDecoder() = default;
ChunkDecoder::~ChunkDecoder() = default;

std::string ChunkDecoder::open(const std::filesystem::path& path) {
    std::string error;
    // A mono file is copied onto both channels at its own level; files of more channels are
    // mixed down to two.
    decoder_ = AudioSource::open(path, 0, 0, &error, AudioSource::Layout::StereoAtOwnLevel);
    if (!decoder_) return error.empty() ? "cannot open " + path.string() : error;
    if (decoder_->sampleRate() <= 0) {
        decoder_.reset();
        return "no sample rate in " + path.string();
    }
    sampleRate_ = unsigned(decoder_->sampleRate());
    ended_ = false;
    return {};
}

std::int64_t ChunkDecoder::durationFrames() const {
    return decoder_ ? decoder_->lengthFrames() : 0;
}

ChunkDecoder::Status ChunkDecoder::decode(std::int16_t* output, unsigned& frames) {
    if (!decoder_) {
        frames = 0;
        return Status::Error;
    }
    // A request for 0 frames answers Ok without touching the source; once ended, every call
    // answers End with 0 frames.
    if (ended_ || frames == 0) {
        frames = 0;
        return ended_ ? Status::End : Status::Ok;
    }
    const unsigned wanted = frames;
    std::int64_t got = decoder_->read(output, wanted);
    if (got < 0) {
        frames = 0;
        return Status::Error;
    }
    frames = unsigned(got);
    // A short read is taken as the end, and the frames just read are still delivered with End. For
    // example, asking for 1024 and getting 300 sets frames to 300 and returns End.
    if (got < wanted) {
        ended_ = true;
        return Status::End;
    }
    return Status::Ok;
}

}  // namespace sondrift::media
