#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/AppHome.h"
#include "tests/support/TestEnvironment.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

using namespace sondrift::ui;

TEST(ColorTest, HexTextBothWays) {
    struct Case {
        std::string text;
        std::optional<Color> color;
    };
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
        ASSERT_EQ(parsed.has_value(), c.color.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->hex(), c.color->hex()) << c.text;
        }
    }
    EXPECT_EQ(Color::rgb255(47, 161, 217).hex(), "#2FA1D9");
    EXPECT_EQ(Color::white(1, 0.5).hex(), "#FFFFFF80");
    EXPECT_EQ(Color(2, -1, 0.5).hex(), "#FF0080") << "components are clamped";
}

TEST(ImageTest, PixelsSurviveAPNGRoundTrip) {
    std::vector<std::uint8_t> rgba = {255, 0, 0,   255, 0,  255, 0,  255,
                                      0,   0, 255, 128, 10, 20,  30, 0};
    auto image = Image::fromRGBA(2, 2, rgba, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (Size{2, 2}));
    EXPECT_FALSE(image->isBundleImage());
    auto png = image->pngData();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    auto decoded = Image::fromPNG(png);
    ASSERT_NE(decoded, nullptr);
    auto back = decoded->rgba();
    ASSERT_EQ(back.size(), 16u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(back[i], rgba[i]) << i;
    EXPECT_EQ(back[11], 128);
    EXPECT_NEAR(back[10], 255, 2);
    EXPECT_EQ(back[15], 0);
    EXPECT_EQ(Image::fromPNG({1, 2, 3}), nullptr);
    EXPECT_EQ(Image::fromRGBA(2, 2, {1, 2, 3}), nullptr);
}

TEST(ImageTest, DrawnImagesHaveTheirPointSizeAndMissingBundleImagesAreNothing) {
    auto image = Image::drawn(Size{10, 5}, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_paint(cr);
    });
    EXPECT_EQ(image->size(), (Size{10, 5}));
    EXPECT_EQ(image->pixelWidth(), 20);
    auto px = image->rgba();
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(Image::named("no-such-picture"), nullptr);
    EXPECT_EQ(Image::named("../etc/passwd"), nullptr);
}

TEST(FontTest, WiderTextMeasuresWiderAndBigFontsTaller) {
    Font font = Font::named("Helvetica Neue", 14);
    EXPECT_GT(font.widthOf("Skip the tour"), font.widthOf("Skip"));
    EXPECT_GT(Font::system(24).lineHeight(), Font::system(12).lineHeight());
    EXPECT_EQ(font.widthOf(""), 0);
    EXPECT_TRUE(Font::named("HelveticaNeue-Bold", 12).bold);
}

TEST(ImageTest, BundleImagesAreFoundByNameWithOrWithoutTheirEnding) {
    sondrift::core::TestEnvironment env;
    auto previous = sondrift::core::AppHome::resources();
    auto folder = env.home() / "bundle";
    std::filesystem::create_directories(folder / "images");
    std::ofstream(folder / "images" / "tile.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"32\"><rect "
           "width=\"64\" "
           "height=\"32\" fill=\"#FF0000\"/></svg>";
    sondrift::core::AppHome::setResources(folder);
    auto image = Image::named("tile.png");
    sondrift::core::AppHome::setResources(previous);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->isBundleImage());
    EXPECT_EQ(image->name(), "tile");
    EXPECT_EQ(image->size(), (Size{64, 32}));
    EXPECT_EQ(image->pixelWidth(), 128);
    EXPECT_EQ(image->rgba()[0], 255);
}
