#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace sondrift::media {

// Reads the 16-bit interleaved frames of a PCM region of a file from the last frame to the
// first, one block at a time, so reversing a file of any length takes constant memory.
//
// Thread safety: one reader is used by one thread at a time.
class BackwardsReader {
  public:
    // The region starts at `dataOffset` bytes and holds `frames` frames of `channels` samples.
    // Answers null when the file cannot be opened or is shorter than the region.
    static std::unique_ptr<BackwardsReader> open(const std::filesystem::path& path,
                                                 std::uint64_t dataOffset, std::uint64_t frames,
                                                 unsigned channels, std::string* error = nullptr);
    ~BackwardsReader();
    BackwardsReader(const BackwardsReader&) = delete;
    BackwardsReader& operator=(const BackwardsReader&) = delete;

    // Fills `output` with up to `frames` frames, going on backwards from where the last call
    // stopped: the first frame handed out is the one just before those handed out last.
    // Answers the frames delivered, 0 once the first frame was handed out, −1 when a read
    // failed or came short.
    std::int64_t read(std::int16_t* output, std::size_t frames);

    std::uint64_t remainingFrames() const { return remaining_; }

  private:
    BackwardsReader(int fd, std::uint64_t dataOffset, std::uint64_t frames, unsigned channels);

    int fd_;
    std::uint64_t dataOffset_;
    std::uint64_t remaining_;  // frames still to hand out: those before this index
    unsigned channels_;
};

}  // namespace sondrift::media
