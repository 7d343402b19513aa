#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace sondrift::ui {

class Image;
using ImagePtr = std::shared_ptr<const Image>;

// An immutable picture: a bundle image (found by name under <resources>/images, shown by the
// display from the bundle) or pixels made in memory (drawn, decoded or given as RGBA), which
// the display fetches as PNG. Pixels of a bundle image are read only when someone asks.
// Images are shared freely; their pixels are guarded, so any thread may read them.
class Image {
  public:
    enum class RenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

    // A bundle image: <resources>/images/<name>.png, else .svg (a ".png"/".svg" ending on the
    // name is allowed). Nothing when there is no such file.
    static ImagePtr named(const std::string& name);
    // Straight (not premultiplied) RGBA bytes, row after row, 4 * width * height of them.
    static ImagePtr fromRGBA(int pixelWidth, int pixelHeight, std::vector<std::uint8_t> rgba,
                             double scale = 1);
    static ImagePtr fromPNG(const std::vector<std::uint8_t>& bytes, double scale = 1);
    // A PNG or SVG file anywhere (not a bundle image: the display gets its pixels).
    static ImagePtr fromFile(const std::filesystem::path& path, double scale = 1);
    // Pixels drawn with cairo on a canvas of the given size in points (scale 2 pixels a point).
    static ImagePtr drawn(Size size, const std::function<void(cairo_t*)>& draw, double scale = 2);

    ~Image();

    // The bundle name without extension; empty for pixels made in memory.
    const std::string& name() const { return name_; }
    bool isBundleImage() const { return !name_.empty(); }
    Size size() const;  // in points
    double scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;
    std::vector<std::uint8_t> rgba() const;
    std::vector<std::uint8_t> pngData() const;
    // Draws the picture scaled into a rectangle of the context.
    void draw(cairo_t* cr, const Rect& rect) const;

    RenderingMode renderingMode() const { return mode_; }
    ImagePtr withRenderingMode(RenderingMode mode) const;

    // A cairo surface of the pixels (ARGB32); never null (1 x 1 clear when unreadable).
    cairo_surface_t* surface() const;

  private:
    Image() = default;
    void load() const;

    std::string name_;
    std::filesystem::path path_;
    double scale_ = 1;
    RenderingMode mode_ = RenderingMode::Automatic;
    mutable std::once_flag loaded_;
    mutable std::shared_ptr<cairo_surface_t> surface_;
    mutable Size pointSize_;
};

}  // namespace sondrift::ui
