#pragma once

#include <functional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/InputResult.h"
#include "platform/ui/Label.h"

namespace sondrift::ui {

class View;

// The editing part that a one-line field (TextField) and a text of several lines (TextView)
// share: the text and how it is shown, the keyboard (the window's first responder: the view
// being edited) and typed text with its hooks. The display sends what the user typed as the
// whole new text; text set from code fires nothing. The widget derives from its view class
// and from this, and decides when its input may begin editing or type.
class TextEditing {
  public:
    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return color_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);

    bool isFirstResponder() const;
    void resignFirstResponder();

    // Asked before typed text replaces the old one; false keeps the old text.
    std::function<bool(const std::string& newText)> shouldChangeText;
    std::function<void()> onTextChanged;
    // The keyboard's return key; with no handler the view stops editing.
    std::function<void()> onReturn;
    std::function<void()> onBeginEditing;
    std::function<void()> onEndEditing;

  protected:
    // view is the widget itself (it derives from both), font its default font.
    TextEditing(View& view, Font font);
    virtual ~TextEditing() = default;
    TextEditing(const TextEditing&) = delete;
    TextEditing& operator=(const TextEditing&) = delete;

    // The widget's own changed(): tells the display that something visible changed.
    virtual void textDidChangeVisibly() = 0;
    // Stops editing without telling anyone; the widget's destructor calls it while the
    // widget is still whole.
    void forgetFirstResponder();

    // Makes the view the one being edited and tells onBeginEditing; true when it is.
    bool beginEditing();
    // What the user typed, once the widget has let it in: asks shouldChangeText, then takes
    // the text and tells onTextChanged when it differs.
    InputResult takeTypedText(std::string typed);
    // The return key: onReturn, else the end of editing.
    InputResult pressReturn();
    // "text", "value", "font", "color", "align" and "editing".
    void describeText(nlohmann::json& out) const;

  private:
    View& view_;
    std::string text_;
    Font font_;
    Color color_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
};

}  // namespace sondrift::ui
