/*
 * Loads, builds and exports cairo-backed images. named() looks up a bundle picture by stem, caches
 * one Image per file and defers reading the pixels. load() reads them once, through call_once, on
 * the first size(), surface() or pixel access. The other factories build the surface at once and
 * run call_once with an empty body, so load() leaves their surface alone. Surfaces are held in
 * shared_ptrs whose deleter is cairo_surface_destroy, so withRenderingMode copies share one
 * surface. An image whose file cannot be read gets a 1×1 surface and size 0.
 */
#include "platform/ui/Image.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstring>
#include <map>

#include "platform/core/AppHome.h"
#include "platform/ui/PngWriter.h"

namespace sondrift::ui {
namespace fs = std::filesystem;
namespace {

// The surface is destroyed when its last owner goes, so several Image objects can share one.
std::shared_ptr<cairo_surface_t> own(cairo_surface_t* surface) {
    return std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}

// Used when a lazy load fails, so callers of surface() still get a valid 1×1 surface.
std::shared_ptr<cairo_surface_t> emptySurface() {
    return own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct ReadState {
    const std::vector<std::uint8_t>* bytes;
    size_t offset;
};

// cairo's read callback. A read past the end of the bytes returns READ_ERROR, so truncated PNG
// data makes fromPNG return null.
cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* state = static_cast<ReadState*>(closure);
    if (state->offset + length > state->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, state->bytes->data() + state->offset, length);
    state->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// Renders an SVG at its own size times the scale; null when it cannot be read.
std::shared_ptr<cairo_surface_t> renderSVG(const fs::path& path, double scale, Size& points) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return nullptr;
    }
    gdouble width = 0, height = 0;
    // An SVG with no usable intrinsic size is drawn at 100×100 points.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || width <= 0 ||
        height <= 0) {
        width = height = 100;
    }
    points = {width, height};
    // Pixels are the size in points times the scale, rounded up and at least 1: 10.3 points at
    // scale 2 gives 21 pixels.
    int pw = std::max(1, static_cast<int>(std::ceil(width * scale)));
    int ph = std::max(1, static_cast<int>(std::ceil(height * scale)));
    auto surface = own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph));
    cairo_t* cr = cairo_create(surface.get());
    // The viewport is the whole pixel surface, so the document is fitted to it.
    RsvgRectangle viewport{0, 0, static_cast<double>(pw), static_cast<double>(ph)};
    rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    cairo_destroy(cr);
    g_object_unref(handle);
    cairo_surface_flush(surface.get());
    return surface;
}

std::shared_ptr<cairo_surface_t> readPNGFile(const fs::path& path) {
    auto surface = own(cairo_image_surface_create_from_png(path.c_str()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return surface;
}

}  // namespace

Image::~Image() = default;

ImagePtr Image::named(const std::string& requested) {
    // Names holding '/' or ".." are refused, so lookups stay inside the images folder.
    if (requested.empty() || requested.find('/') != std::string::npos ||
        requested.find("..") != std::string::npos) {
        return nullptr;
    }
    std::string stem = requested;
    // With the extension dropped, "play.png" and "play" share a cache entry, and the PNG is tried
    // first whichever extension was asked for.
    if (endsWith(stem, ".png") || endsWith(stem, ".svg")) stem = stem.substr(0, stem.size() - 4);
    fs::path folder = core::AppHome::resources() / "images";
    // Screens ask for the same few pictures again and again (every cell, every appearance):
    // keep each once, so its pixels are read at most once.
    static std::mutex mutex;
    static std::map<fs::path, ImagePtr> cache;
    for (const char* ext : {".png", ".svg"}) {
        fs::path path = folder / (stem + ext);
        {
            std::lock_guard lock(mutex);
            // A cached image for this path is returned before the disk is checked again.
            if (auto it = cache.find(path); it != cache.end()) return it->second;
        }
        std::error_code ec;
        // Only existence is checked here; the pixels are read later by load(). A missing name is
        // not cached, so it is looked up on disk every time it is asked for.
        if (fs::is_regular_file(path, ec)) {
            std::shared_ptr<Image> image(new Image());
            image->name_ = stem;
            image->path_ = path;
            image->scale_ = 2;  // bundle pictures are drawn for a two-pixel-per-point screen
            std::lock_guard lock(mutex);
            cache[path] = image;
            return image;
        }
    }
    return nullptr;
}

ImagePtr Image::fromRGBA(int pixelWidth, int pixelHeight, std::vector<std::uint8_t> rgba,
                         double scale) {
    // The buffer must hold at least width×height×4 bytes; any extra bytes are ignored.
    if (pixelWidth <= 0 || pixelHeight <= 0 ||
        rgba.size() < static_cast<size_t>(pixelWidth) * pixelHeight * 4) {
        return nullptr;
    }
    std::shared_ptr<Image> image(new Image());
    image->scale_ = scale > 0 ? scale : 1;
    auto surface = own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight));
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < pixelHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < pixelWidth; ++x) {
            const std::uint8_t* p = &rgba[(static_cast<size_t>(y) * pixelWidth + x) * 4];
            std::uint32_t a = p[3];
            // cairo's ARGB32 stores premultiplied colour: (255,128,0) at alpha 128 is stored as
            // (128,64,0).
            std::uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
            // One native 32-bit word per pixel with alpha in the top byte, the layout ARGB32 uses.
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface.get());
    image->surface_ = surface;
    // Points are pixels divided by the scale: 100 pixels at scale 2 give 50 points.
    image->pointSize_ = {pixelWidth / image->scale_, pixelHeight / image->scale_};
    // Marks the image as loaded, so load() does not replace the surface built here.
    std::call_once(image->loaded_, [] {});
    return image;
}

ImagePtr Image::fromPNG(const std::vector<std::uint8_t>& bytes, double scale) {
    ReadState state{&bytes, 0};
    auto surface = own(cairo_image_surface_create_from_png_stream(readBytes, &state));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    std::shared_ptr<Image> image(new Image());
    image->scale_ = scale > 0 ? scale : 1;
    image->surface_ = surface;
    image->pointSize_ = {cairo_image_surface_get_width(surface.get()) / image->scale_,
                         cairo_image_surface_get_height(surface.get()) / image->scale_};
    std::call_once(image->loaded_, [] {});
    return image;
}

ImagePtr Image::fromFile(const fs::path& path, double scale) {
    std::shared_ptr<Image> image(new Image());
    image->scale_ = scale > 0 ? scale : 1;
    Size points;
    std::shared_ptr<cairo_surface_t> surface;
    // SVGs are rendered at the image's scale; any other extension is read as PNG.
    if (path.extension() == ".svg") {
        surface = renderSVG(path, image->scale_, points);
    } else {
        surface = readPNGFile(path);
        if (surface) {
            points = {cairo_image_surface_get_width(surface.get()) / image->scale_,
                      cairo_image_surface_get_height(surface.get()) / image->scale_};
        }
    }
    if (!surface) return nullptr;
    image->surface_ = surface;
    image->pointSize_ = points;
    std::call_once(image->loaded_, [] {});
    return image;
}

ImagePtr Image::drawn(Size size, const std::function<void(cairo_t*)>& draw, double scale) {
    // The negated test also turns a NaN scale into 1.
    if (!(scale > 0)) scale = 1;
    int pw = std::max(1, static_cast<int>(std::ceil(size.width * scale)));
    int ph = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
    auto surface = own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph));
    cairo_t* cr = cairo_create(surface.get());
    // The callback draws in points; the context maps them onto the larger pixel surface.
    cairo_scale(cr, scale, scale);
    if (draw) draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    std::shared_ptr<Image> image(new Image());
    image->scale_ = scale;
    image->surface_ = surface;
    image->pointSize_ = size;
    std::call_once(image->loaded_, [] {});
    return image;
}

void Image::load() const {
    std::call_once(loaded_, [this] {
        std::shared_ptr<cairo_surface_t> surface;
        Size points;
        // An empty path is neither SVG nor PNG and ends in the failure branch below.
        if (path_.extension() == ".svg") {
            surface = renderSVG(path_, scale_, points);
        } else if (!path_.empty()) {
            surface = readPNGFile(path_);
            if (surface) {
                points = {cairo_image_surface_get_width(surface.get()) / scale_,
                          cairo_image_surface_get_height(surface.get()) / scale_};
            }
        }
        // On failure the surface is 1×1 but the size is 0×0, so layout sees an empty image while
        // drawing code still gets a valid surface.
        if (!surface) {
            surface = emptySurface();
            points = {0, 0};
        }
        surface_ = surface;
        pointSize_ = points;
    });
}

Size Image::size() const {
    load();
    return pointSize_;
}

int Image::pixelWidth() const {
    // Going through surface() triggers the lazy load, so pixel sizes are those of the loaded
    // picture.
    return cairo_image_surface_get_width(surface());
}
int Image::pixelHeight() const {
    return cairo_image_surface_get_height(surface());
}

cairo_surface_t* Image::surface() const {
    load();
    return surface_.get();
}

std::vector<std::uint8_t> Image::rgba() const {
    cairo_surface_t* s = surface();
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::vector<std::uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            std::uint32_t px = row[x];
            std::uint32_t a = px >> 24;
            std::uint8_t* o = &out[(static_cast<size_t>(y) * w + x) * 4];
            // Reverses premultiplication with rounding: a stored 64 at alpha 128 gives
            // (64·255+64)/128 = 128. Zero alpha gives 0, and the min keeps values within 255.
            auto unpremultiply = [a](std::uint32_t c) -> std::uint8_t {
                return a ? static_cast<std::uint8_t>(
                               std::min<std::uint32_t>(255, (c * 255 + a / 2) / a))
                         : 0;
            };
            o[0] = unpremultiply((px >> 16) & 0xFF);
            o[1] = unpremultiply((px >> 8) & 0xFF);
            o[2] = unpremultiply(px & 0xFF);
            o[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

std::vector<std::uint8_t> Image::pngData() const {
    return encodePNG(surface());
}

void Image::draw(cairo_t* cr, const Rect& rect) const {
    cairo_surface_t* s = surface();
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    // Nothing is drawn into an empty rectangle or from an empty surface.
    if (w <= 0 || h <= 0 || rect.isEmpty()) return;
    cairo_save(cr);
    cairo_translate(cr, rect.x(), rect.y());
    // The whole image is stretched to fill the rectangle; its aspect ratio is not kept.
    cairo_scale(cr, rect.width() / w, rect.height() / h);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

// The source is loaded first, so the copy shares its surface and size and differs only in
// rendering mode. The copy is marked as loaded so it does not read the file again.
ImagePtr Image::withRenderingMode(RenderingMode mode) const {
    std::shared_ptr<Image> copy(new Image());
    copy->name_ = name_;
    copy->path_ = path_;
    copy->scale_ = scale_;
    copy->mode_ = mode;
    load();
    copy->surface_ = surface_;
    copy->pointSize_ = pointSize_;
    std::call_once(copy->loaded_, [] {});
    return copy;
}

}  // namespace sondrift::ui
