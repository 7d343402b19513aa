/*
 * Tests AudioPlot by drawing it into an ARGB32 cairo surface the size of its frame and reading
 * single pixels' alpha. In the buffer plot, the fill and mirror flags decide whether pixels above
 * and below the centre line are painted. The rolling plot keeps one level per update, capped at
 * its history length.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/AudioPlot.h"

namespace sondrift::ui {
namespace {

// Draws the plot at one pixel a point and answers each pixel's alpha.
class Drawing {
  public:
    // Draws the whole plot once, in the constructor, and keeps the surface until destruction; the
    // flush makes the pixel data ready to read directly.
    explicit Drawing(AudioPlot& plot)
        : width_(static_cast<int>(plot.frame().width())),
          height_(static_cast<int>(plot.frame().height())) {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
        cairo_t* cr = cairo_create(surface_);
        plot.draw(cr, plot.bounds());
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }
    ~Drawing() { cairo_surface_destroy(surface_); }
    int alpha(int x, int y) const {
        const unsigned char* row =
            cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        // Each pixel takes four bytes, and the byte at offset 3 is read as its alpha.
        return row[x * 4 + 3];
    }

  private:
    int width_;
    int height_;
    cairo_surface_t* surface_;
};

TEST(AudioPlotTest, FillAndMirrorDecideWhereTheWaveIsDrawn) {
    AudioPlot plot(Rect(0, 0, 100, 40));
    std::vector<float> half(64, 0.5f);
    plot.updateBuffer(half.data(), static_cast<int>(half.size()));
    ASSERT_EQ(plot.buffer().size(), 64u);

    struct Case {
        bool fill, mirror;
        bool upper, lower, above;  // drawn at y 14 (inside the wave above the centre), 26, 4
    };
    for (const Case& c :
         {Case{true, true, true, true, false}, Case{true, false, true, false, false},
          Case{false, false, false, false, false}}) {
        plot.setShouldFill(c.fill);
        plot.setShouldMirror(c.mirror);
        Drawing drawing(plot);
        SCOPED_TRACE(testing::Message() << "fill " << c.fill << " mirror " << c.mirror);
        // In the 40-point frame the centre is at y 20. At level 0.5 the wave spans y 10 to 30, so
        // y 14 lies inside the upper half, y 26 inside the mirrored lower half and y 4 outside
        // both.
        EXPECT_EQ(drawing.alpha(50, 14) > 0, c.upper);
        EXPECT_EQ(drawing.alpha(50, 26) > 0, c.lower);
        EXPECT_EQ(drawing.alpha(50, 4) > 0, c.above);
        // Unfilled, only the line at half level (y 10) is drawn.
        if (!c.fill) {
            EXPECT_GT(drawing.alpha(50, 10), 0);
        }
    }
}

TEST(AudioPlotTest, RollingKeepsAHistoryOfLevelsAndAnEmptyPlotDrawsNothing) {
    AudioPlot plot(Rect(0, 0, 50, 20));
    plot.setPlotType(AudioPlot::PlotType::Rolling);
    plot.setRollingHistoryLength(3);
    std::vector<float> loud(8, 0.5f);
    std::vector<float> quiet(8, 0.0f);
    // Loud and quiet buffers alternate four times. A history of three drops the first loud level,
    // leaving 0, 0.5, 0.
    for (int i = 0; i < 4; ++i) plot.updateBuffer(i % 2 ? quiet.data() : loud.data(), 8);
    ASSERT_EQ(plot.buffer(), (std::vector<float>{0.0f, 0.5f, 0.0f}));

    plot.clear();
    // After clear, a null buffer of zero samples leaves nothing stored, so the middle column of
    // the drawing has no painted pixel.
    plot.updateBuffer(nullptr, 0);
    EXPECT_TRUE(plot.buffer().empty());
    Drawing drawing(plot);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(drawing.alpha(25, y), 0);
}

}  // namespace
}  // namespace sondrift::ui
