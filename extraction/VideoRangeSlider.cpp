/*
 * Builds the range slider used by the extraction screen. The constructor sets the range to the
 * video's length and forwards handle moves and drag ends to the delegate. For a positive length it
 * also starts a background job that draws a strip of video frames as the slider's background. The
 * job owner ties the job to the slider, so a slider removed before the strip is done gets nothing
 * back.
 */
#include "extraction/VideoRangeSlider.h"

#include <cairo.h>

#include <cmath>
#include <vector>

#include "platform/core/DispatchQueue.h"
#include "platform/media/VideoFrameReader.h"

namespace sondrift::extraction {
namespace fs = std::filesystem;
namespace {

constexpr double kScale = 2;  // pixels a point

}  // namespace

VideoRangeSlider::VideoRangeSlider(const ui::Rect& frame, const fs::path& video, double duration)
    : ui::RangeSlider(frame) {
    // A NaN, infinite or negative duration becomes 0, which gives a range of 0 to 0 and no strip.
    const double length = std::isfinite(duration) && duration > 0 ? duration : 0;
    setRange(0, length);
    setLeftValue(0);
    setRightValue(length);
    setBackgroundColor(ui::Color::black());
    // Both callbacks capture the slider itself and do nothing when no delegate is set, so clearing
    // the delegate silences them.
    onHandlesMoved = [this](double left, double right) {
        if (delegate_) delegate_->rangeSliderDidMove(*this, left, right);
    };
    onDragEnded = [this](double left, double right) {
        if (delegate_) delegate_->rangeSliderDidEndDrag(*this, left, right);
    };
    if (length > 0) makeStrip(video, length);
}

VideoRangeSlider::~VideoRangeSlider() {
    onHandlesMoved = nullptr;
    onDragEnded = nullptr;
}

// As many square-ish frames as fill the strip, each the picture at its place in the video.
void VideoRangeSlider::makeStrip(const fs::path& video, double duration) {
    const int width = static_cast<int>(std::lround(frame().width() * kScale));
    const int height = static_cast<int>(std::lround(frame().height() * kScale));
    if (width <= 0 || height <= 0) return;
    // E.g. a 310×40-point slider gives 620×80 pixels and ceil(7.75) = 8 frames, each tile 78 wide;
    // the last tile starts at 546 and is cut to at most 74 columns.
    const int count = std::max(1, static_cast<int>(std::ceil(static_cast<double>(width) / height)));
    // The strip is the slider's own job: when the slider goes, the work stops at its next
    // picture and nothing comes back.
    jobs_.start<ui::ImagePtr>(
        core::DispatchQueue::serial("RangeStripQueue"),
        [video, duration, width, height,
         count](core::JobContext& job) -> core::Result<ui::ImagePtr> {
            auto reader = media::VideoFrameReader::open(video);
            if (!reader) return core::Result<ui::ImagePtr>::failure("the video shows no picture");
            const int tile = (width + count - 1) / count;
            std::vector<std::uint8_t> strip(static_cast<std::size_t>(width) * height * 4, 0);
            for (int i = 0; i < count; ++i) {
                if (job.isCancelled()) return core::Result<ui::ImagePtr>::cancelled();
                // Frame i shows the point i/count of the way through the video: with 60 s and 8
                // frames, that is 0, 7.5, … 52.5 s.
                const double at = duration * i / count;
                media::VideoFrame picture =
                    reader->frameAt(at, tile, height, media::FrameFit::CentreCrop);
                // A frame that cannot be read leaves its tile as zeros.
                if (picture.empty()) continue;
                for (int y = 0; y < picture.height && y < height; ++y) {
                    const int x0 = i * tile;
                    const int columns = std::min(picture.width, width - x0);
                    if (columns <= 0) break;
                    std::copy_n(&picture.rgba[static_cast<std::size_t>(y) * picture.width * 4],
                                columns * 4,
                                &strip[(static_cast<std::size_t>(y) * width + x0) * 4]);
                }
            }
            return core::Result<ui::ImagePtr>::success(
                ui::Image::fromRGBA(width, height, std::move(strip), kScale));
        },
        {},
        [this](core::Result<ui::ImagePtr> image) {
            // A failed or cancelled strip leaves the background as it was.
            if (image) setStripImage(image.value());
        });
}

}  // namespace sondrift::extraction
