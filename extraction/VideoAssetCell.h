#pragma once

#include <memory>
#include <string>

#include "extraction/VideoAsset.h"
#include "platform/core/BackgroundJob.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace sondrift::extraction {

// One video of the selection grid: its square thumbnail, its duration and a selection mark.
// The thumbnail is made in the background; when it arrives the cell shows it only if it still
// shows the same video (cells are reused as the grid scrolls). Main thread only.
class VideoAssetCell : public ui::CollectionViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "VideoAssetCell";

    explicit VideoAssetCell(std::string reuseIdentifier = kReuseIdentifier);

    ui::ImageView* imgAsset() const { return imgAsset_; }
    ui::ImageView* imgCheckmark() const { return imgCheckmark_; }
    ui::Label* durationLabel() const { return durationLabel_; }
    VideoAssetPtr asset() const { return asset_.lock(); }

    // Stores the video (weakly) and fills the thumbnail and the duration text.
    void setAsset(const VideoAssetPtr& asset);
    void setSelected(bool selected) override;
    void prepareForReuse() override;

    // The duration text: whole seconds (halves away from zero), "mm:ss" below an hour,
    // "hh:mm:ss" from an hour on.
    static std::string timeFormatted(double seconds);

  protected:
    void layoutSubviews() override;

  private:
    std::weak_ptr<const VideoAsset> asset_;
    // The thumbnail on its way.
    core::JobOwner jobs_;
    ui::ImageView* imgAsset_ = nullptr;
    ui::ImageView* imgCheckmark_ = nullptr;
    ui::Label* durationLabel_ = nullptr;
};

}  // namespace sondrift::extraction
