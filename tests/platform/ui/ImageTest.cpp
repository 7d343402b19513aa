/*
 * Checks the ui layer's picture and text primitives: hex text for Color, Image's conversions
 * between raw RGBA, PNG bytes, drawn pictures and bundle files, the PNG encoder for cairo
 * surfaces, and Font measurement. Each test builds its input in memory or in a temporary home from
 * TestEnvironment. It pushes that input through one conversion and reads the result back to
 * compare it with what went in. The bundle test points the resource folder at its own temporary
 * folder for a single lookup and restores the old folder before asserting anything.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/core/AppHome.h"
#include "tests/support/TestEnvironment.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/PngWriter.h"

using namespace sondrift::ui;

// Parsed colors are compared by their printed hex rather than by their components, so "#fff" and
// Color(1, 1, 1) match as "#FFFFFF" without comparing doubles for equality.
TEST(ColorTest, HexTextBothWays) {
    struct Case {
        std::string text;
        std::optional<Color> color;
    };
    // The cases cover six digits with and without '#', three-digit shorthand, and eight digits
    // whose last byte 0x80 = 128 is alpha; text that is not hex, and empty text, must give
    // nullopt.
    std::vector<Case> cases = {
        {"2FA1D9", Color::rgb255(47, 161, 217)},
        {"#2FA1D9", Color::rgb255(47, 161, 217)},
        {"#fff", Color(1, 1, 1)},
        {"00000080", Color(0, 0, 0, 128 / 255.0)},
        {"zz", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = Color::fromHex(c.text);
        // ASSERT rather than EXPECT, so that a mismatch stops before c.color is dereferenced when
        // it holds no value.
        ASSERT_EQ(parsed.has_value(), c.color.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->hex(), c.color->hex()) << c.text;
        }
    }
    EXPECT_EQ(Color::rgb255(47, 161, 217).hex(), "#2FA1D9");
    // An alpha below one adds a fourth byte: 0.5 * 255 = 127.5 prints as 80, which is 128, so the
    // value is rounded to nearest rather than truncated to 7F.
    EXPECT_EQ(Color::white(1, 0.5).hex(), "#FFFFFF80");
    // Each component is clamped before printing: 2 becomes FF, -1 becomes 00 and 0.5 becomes 80;
    // an alpha of one prints no fourth byte.
    EXPECT_EQ(Color(2, -1, 0.5).hex(), "#FF0080") << "components are clamped";
}

TEST(ImageTest, PixelsSurviveAPNGRoundTrip) {
    // Four pixels: opaque red, opaque green, blue at alpha 128, and a fully transparent pixel
    // whose color bytes are not zero.
    std::vector<std::uint8_t> rgba = {255, 0, 0,   255, 0,  255, 0,  255,
                                      0,   0, 255, 128, 10, 20,  30, 0};
    auto image = Image::fromRGBA(2, 2, rgba, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (Size{2, 2}));
    EXPECT_FALSE(image->isBundleImage());
    auto png = image->pngData();
    ASSERT_GT(png.size(), 8u);
    // The byte at index 1 of a PNG signature is 'P', so this shows the bytes begin like a PNG.
    EXPECT_EQ(png[1], 'P');
    auto decoded = Image::fromPNG(png);
    ASSERT_NE(decoded, nullptr);
    auto back = decoded->rgba();
    ASSERT_EQ(back.size(), 16u);
    // The two opaque pixels must come back byte for byte.
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(back[i], rgba[i]) << i;
    EXPECT_EQ(back[11], 128);
    // The half-transparent pixel keeps its alpha exactly, but its blue may come back up to 2 away
    // from 255.
    EXPECT_NEAR(back[10], 255, 2);
    // Only the alpha of the transparent pixel is checked; its color bytes do not have to survive
    // the round trip.
    EXPECT_EQ(back[15], 0);
    // Three bytes are not a PNG, and three bytes cannot fill 2×2 pixels, which need 16; both calls
    // give nullptr.
    EXPECT_EQ(Image::fromPNG({1, 2, 3}), nullptr);
    EXPECT_EQ(Image::fromRGBA(2, 2, {1, 2, 3}), nullptr);
}

// The display's drawings: premultiplied cairo pixels, clear, half-clear and opaque, read back
// by cairo's own PNG reader as they were drawn (give or take the rounding of the alpha).
TEST(PngWriterTest, DrawingsReadBackAsDrawn) {
    struct Case {
        cairo_format_t format;
        int width, height;
    };
    // With the odd widths used here, the fill's right edge width / 2 + 0.5 falls on a whole pixel
    // (37 gives 19, 9 gives 5, 1 gives 1). The 1×1 case is the smallest surface, and RGB24 has no
    // alpha channel.
    for (const Case& c : {Case{CAIRO_FORMAT_ARGB32, 37, 5}, Case{CAIRO_FORMAT_ARGB32, 1, 1},
                          Case{CAIRO_FORMAT_RGB24, 9, 4}}) {
        SCOPED_TRACE(c.width);
        cairo_surface_t* surface = cairo_image_surface_create(c.format, c.width, c.height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgba(cr, 0.9, 0.4, 0.1, 0.5);
        cairo_rectangle(cr, 0, 0, c.width / 2.0 + 0.5, c.height);
        cairo_fill(cr);
        // An opaque blue top row is painted over part of the half-transparent fill, so each
        // surface holds clear, half-clear and opaque pixels.
        cairo_set_source_rgba(cr, 0.1, 0.2, 1.0, 1.0);
        cairo_rectangle(cr, 0, 0, c.width, 1);
        cairo_fill(cr);
        cairo_destroy(cr);

        auto png = encodePNG(surface);
        ASSERT_GT(png.size(), 8u);
        // The reader hands cairo the PNG bytes from position at onwards. A read past the end
        // returns READ_ERROR, so a truncated PNG fails the status check instead of reading beyond
        // the vector.
        struct Reader {
            const std::vector<std::uint8_t>* bytes;
            std::size_t at = 0;
        } reader{&png};
        cairo_surface_t* back = cairo_image_surface_create_from_png_stream(
            [](void* closure, unsigned char* data, unsigned int length) {
                auto* r = static_cast<Reader*>(closure);
                if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
                std::memcpy(data, r->bytes->data() + r->at, length);
                r->at += length;
                return CAIRO_STATUS_SUCCESS;
            },
            &reader);
        ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(back), c.width);
        ASSERT_EQ(cairo_image_surface_get_height(back), c.height);
        // The drawn surface is flushed before its raw data is read directly, as cairo requires
        // before direct pixel access.
        cairo_surface_flush(surface);
        for (int y = 0; y < c.height; ++y) {
            // Rows are addressed by stride, not by width * 4, because a cairo row may be padded.
            auto* drawn =
                reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                       y * cairo_image_surface_get_stride(surface));
            auto* read = reinterpret_cast<const std::uint32_t*>(
                cairo_image_surface_get_data(back) + y * cairo_image_surface_get_stride(back));
            for (int x = 0; x < c.width; ++x) {
                std::uint32_t want = drawn[x];
                // The top byte of an RGB24 pixel is unused, so the expected value treats it as
                // opaque 0xFF.
                if (c.format == CAIRO_FORMAT_RGB24) want |= 0xFF000000u;
                // Each of the four bytes may differ by 1, which absorbs the rounding of
                // premultiplied values.
                for (int shift : {24, 16, 8, 0})
                    ASSERT_NEAR(static_cast<int>((read[x] >> shift) & 0xFF),
                                static_cast<int>((want >> shift) & 0xFF), 1)
                        << "pixel " << x << "," << y << " byte " << shift / 8;
            }
        }
        cairo_surface_destroy(back);
        cairo_surface_destroy(surface);
    }
}

// A drawn image reports its size in points but has twice as many pixels: 10 points wide gives a
// pixelWidth of 20.
TEST(ImageTest, DrawnImagesHaveTheirPointSizeAndMissingBundleImagesAreNothing) {
    auto image = Image::drawn(Size{10, 5}, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_paint(cr);
    });
    EXPECT_EQ(image->size(), (Size{10, 5}));
    EXPECT_EQ(image->pixelWidth(), 20);
    auto px = image->rgba();
    // In RGBA order, index 2 is the blue byte of the first pixel, which the blue paint sets to
    // 255.
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(Image::named("no-such-picture"), nullptr);
    // A name that climbs out of the image folder with "../" also gives nullptr.
    EXPECT_EQ(Image::named("../etc/passwd"), nullptr);
}

TEST(FontTest, WiderTextMeasuresWiderAndBigFontsTaller) {
    // Widths grow with the text, line height grows with the font size, and empty text measures
    // zero; the last check shows that a family name with a "-Bold" suffix sets the bold flag.
    Font font = Font::named("Helvetica Neue", 14);
    EXPECT_GT(font.widthOf("Skip the tour"), font.widthOf("Skip"));
    EXPECT_GT(Font::system(24).lineHeight(), Font::system(12).lineHeight());
    EXPECT_EQ(font.widthOf(""), 0);
    EXPECT_TRUE(Font::named("HelveticaNeue-Bold", 12).bold);
}

TEST(ImageTest, BundleImagesAreFoundByNameWithOrWithoutTheirEnding) {
    sondrift::core::TestEnvironment env;
    // The current resource folder is kept so that it can be put back after the lookup.
    auto previous = sondrift::core::AppHome::resources();
    auto folder = env.home() / "bundle";
    std::filesystem::create_directories(folder / "images");
    // Only an SVG file exists on disk: a 64×32 red rectangle.
    std::ofstream(folder / "images" / "tile.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"32\"><rect "
           "width=\"64\" "
           "height=\"32\" fill=\"#FF0000\"/></svg>";
    sondrift::core::AppHome::setResources(folder);
    // The lookup asks for "tile.png" and still finds tile.svg, so matching goes by the name
    // without its ending, and name() reports just "tile".
    auto image = Image::named("tile.png");
    // The resource folder is restored before any ASSERT can return early, so a failure does not
    // leave the override behind for later tests.
    sondrift::core::AppHome::setResources(previous);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->isBundleImage());
    EXPECT_EQ(image->name(), "tile");
    EXPECT_EQ(image->size(), (Size{64, 32}));
    // 64 points at twice the density gives 128 pixels, and the first byte is the red of the
    // rectangle.
    EXPECT_EQ(image->pixelWidth(), 128);
    EXPECT_EQ(image->rgba()[0], 255);
}
