#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace sondrift::ui {

// Shows an image. A bundle image is named in the description; pixels made in memory are
// drawn (as a custom drawing the display fetches as PNG).
class ImageView : public View {
  public:
    ImageView();
    explicit ImageView(const Rect& frame, ImagePtr image = nullptr);
    explicit ImageView(ImagePtr image);  // sized to the image
    std::string kind() const override { return "image"; }

    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image);
    const ImagePtr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(ImagePtr image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // The image shown now.
    const ImagePtr& currentImage() const {
        return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    }

    bool hasCustomDrawing() const override;
    void draw(cairo_t* cr, const Rect& bounds) override;
    Size sizeThatFits(Size available) const override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    ImagePtr image_;
    ImagePtr highlightedImage_;
    bool highlighted_ = false;
};

std::string toString(ContentMode mode);
// Where an image of the given size lands in a rectangle under a content mode.
Rect imageRectForContentMode(ContentMode mode, Size image, const Rect& bounds);

}  // namespace sondrift::ui
