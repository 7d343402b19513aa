/*
 * Shows one of two images, chosen by the highlighted flag, placed in the bounds by the view's
 * content mode. Each setter ignores an unchanged value and otherwise asks for a redraw. A bundle
 * image is only named in the description and left to the display, while pixels made in memory make
 * the view a custom drawing painted through cairo and clipped to the bounds. Every method goes
 * through currentImage, which picks the highlighted image only when the view is highlighted and
 * one is set.
 */
#include "platform/ui/ImageView.h"

#include <cairo.h>

namespace sondrift::ui {

ImageView::ImageView() = default;

ImageView::ImageView(const Rect& frame, ImagePtr image) : View(frame), image_(std::move(image)) {}

ImageView::ImageView(ImagePtr image) : image_(std::move(image)) {
    // The frame starts at the origin with the image's size in points; without an image it stays at
    // the default.
    if (image_) setFrame(Rect(Point{}, image_->size()));
}

void ImageView::setImage(ImagePtr image) {
    // The shared pointers are compared, so a separate but equal image still counts as a change and
    // redraws.
    if (image == image_) return;
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(ImagePtr image) {
    if (image == highlightedImage_) return;
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

bool ImageView::hasCustomDrawing() const {
    const ImagePtr& image = currentImage();
    // Bundle images are drawn by the display itself, so only in-memory pixels need this view's
    // drawing.
    return image && !image->isBundleImage();
}

Rect imageRectForContentMode(ContentMode mode, Size image, const Rect& bounds) {
    // An empty image size would divide by zero below, so the image just fills the bounds.
    if (image.width <= 0 || image.height <= 0) return bounds;
    double sx = bounds.width() / image.width, sy = bounds.height() / image.height;
    switch (mode) {
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // Fit takes the smaller ratio and fill the larger: a 100x50 image in 200x200 bounds
            // has sx 2 and sy 4, so fit gives 200x100 at y 50 and fill gives 400x200 at x -100.
            double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            double w = image.width * s, h = image.height * s;
            return Rect(bounds.x() + (bounds.width() - w) / 2,
                        bounds.y() + (bounds.height() - h) / 2, w, h);
        }
        case ContentMode::Center:
            return Rect(bounds.x() + (bounds.width() - image.width) / 2,
                        bounds.y() + (bounds.height() - image.height) / 2, image.width,
                        image.height);
        case ContentMode::Top:
            return Rect(bounds.x() + (bounds.width() - image.width) / 2, bounds.y(), image.width,
                        image.height);
        case ContentMode::Left:
            return Rect(bounds.x(), bounds.y() + (bounds.height() - image.height) / 2, image.width,
                        image.height);
        // Any other mode, scale-to-fill among them, stretches the image over the whole bounds.
        default:
            return bounds;
    }
}

void ImageView::draw(cairo_t* cr, const Rect& bounds) {
    const ImagePtr& image = currentImage();
    if (!image) return;
    // The clip keeps a filled or centred image larger than the bounds inside them; save and
    // restore take the clip off again for the caller.
    cairo_save(cr);
    cairo_rectangle(cr, bounds.x(), bounds.y(), bounds.width(), bounds.height());
    cairo_clip(cr);
    image->draw(cr, imageRectForContentMode(contentMode(), image->size(), bounds));
    cairo_restore(cr);
}

Size ImageView::sizeThatFits(Size) const {
    return currentImage() ? currentImage()->size() : Size{};
}

std::string toString(ContentMode mode) {
    switch (mode) {
        case ContentMode::ScaleAspectFit:
            return "aspectFit";
        case ContentMode::ScaleAspectFill:
            return "aspectFill";
        case ContentMode::Center:
            return "center";
        case ContentMode::Top:
            return "top";
        case ContentMode::Left:
            return "left";
        default:
            return "scaleToFill";
    }
}

void ImageView::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    const ImagePtr& image = currentImage();
    // In-memory pixels give null here because the display fetches them as a drawing instead.
    out["image"] =
        image && image->isBundleImage() ? nlohmann::json(image->name()) : nlohmann::json(nullptr);
    out["contentMode"] = toString(contentMode());
    // A template image is tinted, so the view's effective tint goes along with it.
    if (image && image->renderingMode() == Image::RenderingMode::AlwaysTemplate) {
        out["imageTint"] = effectiveTintColor().hex();
    }
}

}  // namespace sondrift::ui
