#pragma once

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace sondrift::ui {

enum class TextAlignment { Left, Center, Right, Justified };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// A text: one line by default, numberOfLines 0 for as many as it takes.
class Label : public View {
  public:
    Label();
    explicit Label(const Rect& frame, std::string text = {});
    std::string kind() const override { return "label"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return color_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode mode);
    // Extra space between lines (a paragraph style's line spacing), in points.
    double lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(double spacing);
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);

    // The text's size: one line, or wrapped at the available width when lines are allowed.
    Size sizeThatFits(Size available) const override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    std::string text_;
    Font font_ = Font::system(17);
    Color color_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
    LineBreakMode lineBreak_ = LineBreakMode::TruncateTail;
    double lineSpacing_ = 0;
    bool adjusts_ = false;
};

std::string toString(TextAlignment alignment);

}  // namespace sondrift::ui
