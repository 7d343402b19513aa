/*
 * Reads a fixed region of 16-bit PCM frames from a file in reverse order with pread, holding only
 * the open descriptor and a count of frames still to hand out. open checks the channel count and
 * that the file is long enough before it builds the reader. read fetches the block of frames just
 * before remaining_ and reverses it in the caller's buffer. The destructor closes the descriptor.
 */
#include "platform/media/BackwardsReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/media/InputFile.h"

namespace sondrift::media {

BackwardsReader::BackwardsReader(int fd, std::uint64_t dataOffset, std::uint64_t frames,
                                 unsigned channels)
    : fd_(fd), dataOffset_(dataOffset), remaining_(frames), channels_(channels) {}

std::unique_ptr<BackwardsReader> BackwardsReader::open(const std::filesystem::path& path,
                                                       std::uint64_t dataOffset,
                                                       std::uint64_t frames, unsigned channels,
                                                       std::string* error) {
    // A zero channel count would make frameBytes 0 and divide by zero in the overflow check below.
    if (channels == 0 || channels > 8) {
        if (error) *error = "unsupported channel count";
        return nullptr;
    }
    const int fd = InputFile::openRegularFile(path, error);
    if (fd < 0) return nullptr;
    struct stat info {};
    const std::uint64_t frameBytes = 2ull * channels;
    // The division test rejects a frames × frameBytes that would overflow together with dataOffset
    // before the sum is compared with the file size. For example, 1000 stereo frames at offset 44
    // need at least 44 + 4000 = 4044 bytes. A failed fstat gives the same answer and closes the
    // descriptor.
    if (::fstat(fd, &info) != 0 || frames > (UINT64_MAX - dataOffset) / frameBytes ||
        std::uint64_t(info.st_size) < dataOffset + frames * frameBytes) {
        if (error) *error = path.string() + ": shorter than its audio data";
        ::close(fd);
        return nullptr;
    }
    // The file is read from its end towards its start; tell the kernel not to read ahead.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    return std::unique_ptr<BackwardsReader>(new BackwardsReader(fd, dataOffset, frames, channels));
}

BackwardsReader::~BackwardsReader() {
    ::close(fd_);
}

std::int64_t BackwardsReader::read(std::int16_t* output, std::size_t frames) {
    // Takes the last count frames before remaining_. With remaining_ = 10 and frames = 4 it reads
    // frames 6 to 9 and leaves remaining_ at 6.
    const std::uint64_t count = std::min<std::uint64_t>(frames, remaining_);
    // From here on count is at least 1, so count - 1 in the swap loops cannot wrap.
    if (count == 0) return 0;
    const std::uint64_t frameBytes = 2ull * channels_;
    const std::uint64_t first = remaining_ - count;
    auto* bytes = reinterpret_cast<unsigned char*>(output);
    std::uint64_t wanted = count * frameBytes;
    std::uint64_t done = 0;
    // pread may deliver fewer bytes, so the loop resumes at an offset advanced by done and retries
    // on EINTR. End of file or any other error returns -1 before remaining_ changes, so the block
    // is not counted as handed out.
    while (done < wanted) {
        const ssize_t got = ::pread(fd_, bytes + done, wanted - done,
                                    off_t(dataOffset_ + first * frameBytes + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return -1;
        done += std::uint64_t(got);
    }
    remaining_ = first;
    // Reverse the frames of the block; the samples within a frame keep their order.
    if (channels_ == 2) {
        // A stereo frame moves as one 32-bit word; memcpy keeps it free of alignment and
        // aliasing assumptions and compiles to plain loads and stores.
        for (std::uint64_t lo = 0, hi = count - 1; lo < hi; ++lo, --hi) {
            std::uint32_t a, b;
            std::memcpy(&a, output + 2 * lo, 4);
            std::memcpy(&b, output + 2 * hi, 4);
            std::memcpy(output + 2 * lo, &b, 4);
            std::memcpy(output + 2 * hi, &a, 4);
        }
    } else if (channels_ == 1) {
        std::reverse(output, output + count);
    } else {
        // Whole frames of channels_ samples are swapped pairwise from both ends inward; the middle
        // frame of an odd count stays in place.
        for (std::uint64_t lo = 0, hi = count - 1; lo < hi; ++lo, --hi)
            std::swap_ranges(output + lo * channels_, output + (lo + 1) * channels_,
                             output + hi * channels_);
    }
    return std::int64_t(count);
}

}  // namespace sondrift::media
