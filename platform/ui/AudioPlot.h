#pragma once

// AudioPlot: a waveform drawn with cairo, as the editors and the player show it.
//
//   plot->setPlotType(ui::AudioPlot::PlotType::Buffer);
//   plot->setShouldFill(true);
//   plot->setShouldMirror(true);                     // a band symmetric about the centre line
//   plot->setColor(ui::Color(1, 1, 1));              // the background is backgroundColor()
//   plot->updateBuffer(peaks.data(), count);         // copies; the page fetches a new drawing
//
// Buffer: the samples given last are drawn across the whole width. Rolling: each update adds
// the root mean square of its samples to a history of rollingHistoryLength() values, drawn
// across the width, oldest at the left. Values are amplitudes (−1 … 1); a mirrored plot
// reflects them about the centre line, a filled one fills from the centre line.
//
// Main thread only.

#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace sondrift::ui {

class AudioPlot : public View {
  public:
    enum class PlotType { Buffer, Rolling };

    AudioPlot();
    explicit AudioPlot(const Rect& frame);
    std::string kind() const override { return "audioPlot"; }

    PlotType plotType() const { return plotType_; }
    void setPlotType(PlotType type);
    bool shouldFill() const { return fill_; }
    void setShouldFill(bool fill);
    bool shouldMirror() const { return mirror_; }
    void setShouldMirror(bool mirror);
    const Color& color() const { return color_; }
    void setColor(const Color& color);
    // A factor on the drawn amplitude (1: full scale reaches the edge).
    double gain() const { return gain_; }
    void setGain(double gain);
    int rollingHistoryLength() const { return rollingHistoryLength_; }
    void setRollingHistoryLength(int length);

    void updateBuffer(const float* samples, int length);
    // What is drawn: the last buffer, or the rolling history.
    const std::vector<float>& buffer() const { return points_; }
    void clear();

    bool hasCustomDrawing() const override { return true; }
    void draw(cairo_t* cr, const Rect& bounds) override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    PlotType plotType_ = PlotType::Buffer;
    bool fill_ = false;
    bool mirror_ = false;
    Color color_ = Color(1, 1, 1);
    double gain_ = 1.0;
    int rollingHistoryLength_ = 128;
    std::vector<float> points_;
};

}  // namespace sondrift::ui
