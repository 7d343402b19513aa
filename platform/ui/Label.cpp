/*
 * Holds a label's text and style, and describes them for the display. Every setter ignores an
 * unchanged value and otherwise calls changed(). sizeThatFits estimates the laid-out size from the
 * font's measured widths, wrapping words greedily.
 */
#include "platform/ui/Label.h"

#include <cmath>
#include <sstream>

namespace sondrift::ui {

Label::Label() = default;

Label::Label(const Rect& frame, std::string text) : View(frame), text_(std::move(text)) {}

void Label::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    changed();
}

void Label::setFont(const Font& font) {
    if (font == font_) return;
    font_ = font;
    changed();
}

void Label::setTextColor(const Color& color) {
    if (color == color_) return;
    color_ = color;
    changed();
}

void Label::setTextAlignment(TextAlignment alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    changed();
}

void Label::setNumberOfLines(int lines) {
    // A negative count becomes 0, which means no limit on lines.
    lines = std::max(0, lines);
    if (lines == lines_) return;
    lines_ = lines;
    changed();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    if (mode == lineBreak_) return;
    lineBreak_ = mode;
    changed();
}

void Label::setLineSpacing(double spacing) {
    if (spacing == lineSpacing_) return;
    lineSpacing_ = spacing;
    changed();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    if (adjusts == adjusts_) return;
    adjusts_ = adjusts;
    changed();
}

Size Label::sizeThatFits(Size available) const {
    if (text_.empty()) return {0, 0};
    double lineHeight = font_.lineHeight();
    // A width of zero or less means no wrapping limit.
    double maxWidth = available.width > 0 ? available.width : 1e9;
    // Greedy word wrap per paragraph; good enough to size labels the way the phone does.
    std::vector<double> lineWidths;
    std::istringstream paragraphs(text_);
    std::string paragraph;
    // Each newline starts a paragraph, and an empty paragraph still adds an empty line.
    while (std::getline(paragraphs, paragraph)) {
        std::istringstream words(paragraph);
        std::string word, line;
        bool any = false;
        // Words are split on whitespace, so runs of spaces are measured as one.
        while (words >> word) {
            std::string candidate = line.empty() ? word : line + " " + word;
            // A word that would push the line past the width starts a new line, but a lone word
            // wider than the width keeps its own line; with exactly one line allowed nothing wraps
            // and the width is capped below.
            if (!line.empty() && font_.widthOf(candidate) > maxWidth && lines_ != 1) {
                lineWidths.push_back(font_.widthOf(line));
                line = word;
            } else {
                line = candidate;
            }
            any = true;
        }
        lineWidths.push_back(any ? font_.widthOf(line) : 0);
    }
    if (lineWidths.empty()) lineWidths.push_back(0);
    size_t count = lineWidths.size();
    // Lines beyond the limit are dropped; a limit of 0 keeps them all.
    if (lines_ > 0) count = std::min(count, static_cast<size_t>(lines_));
    double width = 0;
    for (size_t i = 0; i < count; ++i) width = std::max(width, lineWidths[i]);
    width = std::min(width, maxWidth);
    double height = count * lineHeight + (count > 1 ? (count - 1) * lineSpacing_ : 0);
    return {std::ceil(width), std::ceil(height)};
}

std::string toString(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::Center:
            return "center";
        case TextAlignment::Right:
            return "right";
        case TextAlignment::Justified:
            return "justify";
        default:
            return "left";
    }
}

void Label::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    out["text"] = text_;
    out["font"] = font_.describe();
    out["color"] = color_.hex();
    out["align"] = toString(alignment_);
    out["lines"] = lines_;
    // Spacing and fit-width are written only when set.
    if (lineSpacing_ > 0) out["lineSpacing"] = lineSpacing_;
    if (adjusts_) out["fitWidth"] = true;
}

}  // namespace sondrift::ui
