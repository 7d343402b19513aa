#include "platform/ui/PngWriter.h"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>

namespace sondrift::ui {
namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

cairo_status_t appendCairoBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// One row of premultiplied native-endian ARGB32 (or RGB24) pixels as straight RGBA bytes.
void toStraightRGBA(const std::uint32_t* in, int width, bool opaque, std::uint8_t* out) {
    for (int x = 0; x < width; ++x, out += 4) {
        const std::uint32_t px = in[x];
        const std::uint32_t a = opaque ? 255 : px >> 24;
        std::uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
        if (a == 0) {
            r = g = b = 0;
        } else if (a != 255) {
            r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
            g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
            b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
        }
        out[0] = static_cast<std::uint8_t>(r);
        out[1] = static_cast<std::uint8_t>(g);
        out[2] = static_cast<std::uint8_t>(b);
        out[3] = static_cast<std::uint8_t>(a);
    }
}

// What one encoding reads: the pixels and a row of scratch space the caller owns.
struct PngImage {
    const unsigned char* data;
    int width;
    int height;
    int stride;
    bool opaque;
    std::uint8_t* row;
};

// The rows after libpng's header. Kept out of the function that holds the jump point, so that
// no local there changes after setjmp.
void writeRows(png_structp png, png_infop info, const PngImage& image) {
    // The fastest deflate and no row filters: most of a drawing is clear, which deflate
    // packs well without them.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        toStraightRGBA(reinterpret_cast<const std::uint32_t*>(image.data + y * image.stride),
                       image.width, image.opaque, image.row);
        png_write_row(png, image.row);
    }
    png_write_end(png, nullptr);
}

// libpng reports a failure by jumping back to the setjmp point: this function holds that point
// and nothing else, with no object that has a destructor and no local written after it (GCC 12
// at -O3 miscompiles a jump point among C++ locals).
bool writeImage(const PngImage& image, std::vector<std::uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    writeRows(png, info, image);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> encodePNG(cairo_surface_t* surface) {
    std::vector<std::uint8_t> out;
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return out;
    cairo_surface_flush(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    if ((format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) || width <= 0 ||
        height <= 0) {
        // Formats the display never draws in: cairo's own writer knows them all.
        cairo_surface_write_to_png_stream(surface, appendCairoBytes, &out);
        return out;
    }
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);

    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    const PngImage image{data, width, height, stride, format == CAIRO_FORMAT_RGB24, row.data()};
    if (!writeImage(image, out)) return {};
    return out;
}

}  // namespace sondrift::ui
