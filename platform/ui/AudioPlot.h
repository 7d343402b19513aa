#pragma once

// Stand-in for the shared waveform package until it lands on main (same interface).

#include <vector>

#include "platform/ui/View.h"

namespace sondrift::ui {

class AudioPlot : public View {
  public:
    enum class PlotType { Buffer, Rolling };
    explicit AudioPlot(const Rect& frame = {}) : View(frame) {}
    std::string kind() const override { return "audioPlot"; }
    void setPlotType(PlotType type) { type_ = type; changed(); }
    PlotType plotType() const { return type_; }
    void setShouldFill(bool fill) { fill_ = fill; changed(); }
    bool shouldFill() const { return fill_; }
    void setShouldMirror(bool mirror) { mirror_ = mirror; changed(); }
    bool shouldMirror() const { return mirror_; }
    void setColor(const Color& color) { color_ = color; changed(); }
    const Color& color() const { return color_; }
    void updateBuffer(const float* samples, int length) {
        buffer_.assign(samples, samples + std::max(0, length));
        setNeedsDisplay();
    }
    const std::vector<float>& buffer() const { return buffer_; }
    void clear() { buffer_.clear(); setNeedsDisplay(); }
    bool hasCustomDrawing() const override { return true; }
    void draw(cairo_t*, const Rect&) override {}

  protected:
    void describeContent(nlohmann::json& out) const override {
        View::describeContent(out);
        out["points"] = buffer_.size();
        out["fill"] = fill_;
        out["mirror"] = mirror_;
    }

  private:
    PlotType type_ = PlotType::Buffer;
    bool fill_ = false;
    bool mirror_ = false;
    Color color_ = Color::whiteColor();
    std::vector<float> buffer_;
};

}  // namespace sondrift::ui
