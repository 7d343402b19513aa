/*
 * Builds and fills one grid cell. The constructor creates the thumbnail, the duration label and
 * the check mark inside the content view, and layoutSubviews places them against its bounds.
 * setAsset shows a video's duration and its thumbnail, taken from the cache at once or made by a
 * background job. The cell keeps the video only weakly. prepareForReuse cancels pending jobs and
 * clears the video, so a late thumbnail finds a different or missing video and is dropped.
 */
#include "extraction/VideoAssetCell.h"

#include <cmath>
#include <cstdio>

#include "extraction/VideoThumbnails.h"

namespace sondrift::extraction {
namespace {

// Check mark side and label height, in points; layoutSubviews insets the check mark 4 points from
// the top and right edges.
constexpr double kCheckSize = 24;
constexpr double kLabelHeight = 18;

}  // namespace

VideoAssetCell::VideoAssetCell(std::string reuseIdentifier)
    : ui::CollectionViewCell(std::move(reuseIdentifier)) {
    View* content = contentView();
    imgAsset_ = content->add<ui::ImageView>(content->bounds());
    imgAsset_->setContentMode(ui::ContentMode::ScaleAspectFill);
    imgAsset_->setClipsToBounds(true);
    imgAsset_->setBackgroundColor(ui::Color::rgb255(40, 40, 40));
    durationLabel_ = content->add<ui::Label>(ui::Rect());
    durationLabel_->setTextColor(ui::Color::whiteColor());
    durationLabel_->setFont(ui::Font::system(12));
    durationLabel_->setTextAlignment(ui::TextAlignment::Right);
    durationLabel_->setBackgroundColor(ui::Color::black().withAlpha(0.35));
    imgCheckmark_ = content->add<ui::ImageView>(ui::Rect(0, 0, kCheckSize, kCheckSize),
                                                ui::Image::named("asset_check"));
    imgCheckmark_->setHighlightedImage(ui::Image::named("asset_check_on"));
    // None of the subviews takes touches, so taps reach the cell for selection.
    imgCheckmark_->setUserInteractionEnabled(false);
    imgAsset_->setUserInteractionEnabled(false);
    durationLabel_->setUserInteractionEnabled(false);
}

void VideoAssetCell::layoutSubviews() {
    const ui::Rect bounds = contentView()->bounds();
    imgAsset_->setFrame(bounds);
    durationLabel_->setFrame(
        ui::Rect(0, bounds.height() - kLabelHeight, bounds.width() - 4, kLabelHeight));
    imgCheckmark_->setFrame(ui::Rect(bounds.width() - kCheckSize - 4, 4, kCheckSize, kCheckSize));
}

std::string VideoAssetCell::timeFormatted(double seconds) {
    // Single precision, as the duration has always been counted here.
    const float total = std::round(static_cast<float>(seconds));
    // Nothing that is not a length, and nothing beyond what an int counts.
    const int t = std::isfinite(total) && total > 0 ? static_cast<int>(std::min(total, 2.0e9f)) : 0;
    // E.g. 3725.4 s rounds to 3725, giving 62 minutes and 5 seconds, so "01:02:05"; 59.6 s rounds
    // to 60 and reads "01:00"; negative or NaN input reads "00:00".
    const int minutes = static_cast<int>(static_cast<float>(t) / 60.0f);
    const int secs = t % 60;
    char text[32];
    if (minutes < 60)
        std::snprintf(text, sizeof text, "%02d:%02d", minutes, secs);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", minutes / 60, minutes % 60, secs);
    return text;
}

void VideoAssetCell::setAsset(const VideoAssetPtr& asset) {
    asset_ = asset;
    if (!asset) {
        imgAsset_->setImage(nullptr);
        durationLabel_->setText("");
        return;
    }
    durationLabel_->setText(timeFormatted(asset->durationSeconds));
    // Two pixels a point: the thumbnail fills the cell on the page's sharp screen.
    const int pixels = static_cast<int>(std::ceil(std::max(bounds().width(), 110.0) * 2));
    if (auto image = VideoThumbnails::cached(asset->path, pixels)) {
        imgAsset_->setImage(image);
        return;
    }
    // Clears any picture of a previous video while the new one is made.
    imgAsset_->setImage(nullptr);
    // The cell may be reused for another video, or destroyed, before the picture comes: its
    // jobs end with it, and a reused cell has cancelled the old one.
    std::weak_ptr<const VideoAsset> shown = asset;
    const std::filesystem::path path = asset->path;
    jobs_.start<ui::ImagePtr>(
        VideoThumbnails::queue(),
        [path, pixels](core::JobContext&) {
            return core::Result<ui::ImagePtr>::success(VideoThumbnails::make(path, pixels));
        },
        {},
        [this, shown](core::Result<ui::ImagePtr> image) {
            auto now = asset_.lock();
            // The picture is dropped when the job failed, when the grid's list no longer holds the
            // video, or when the cell now shows another one; videos are compared by pointer, not
            // by path.
            if (!image || !now || now != shown.lock()) return;
            imgAsset_->setImage(image.value());
        });
}

void VideoAssetCell::setSelected(bool selected) {
    ui::CollectionViewCell::setSelected(selected);
    imgAsset_->setAlpha(selected ? 0.7 : 1.0);
    imgCheckmark_->setHighlighted(selected);
}

void VideoAssetCell::prepareForReuse() {
    ui::CollectionViewCell::prepareForReuse();
    // Cancelling first keeps a pending job of the old video from delivering after the cell gets a
    // new one.
    jobs_.cancelAll();
    asset_.reset();
    imgAsset_->setImage(nullptr);
}

}  // namespace sondrift::extraction
