#pragma once

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace sondrift::ui {

// One line of editable text. The display sends what the user typed as the whole new text
// ("text"), and the keyboard's return key ("return"). Text set from code fires nothing.
class TextField : public Control {
  public:
    enum class BorderStyle { None, Line, Bezel, RoundedRect };
    enum class KeyboardType { Default, Numbers, Email, URL, Decimal };

    TextField();
    explicit TextField(const Rect& frame);
    ~TextField() override;
    std::string kind() const override { return "textField"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return color_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType type);
    BorderStyle borderStyle() const { return border_; }
    void setBorderStyle(BorderStyle style);

    // Editing: the field being edited is the window's first responder (the keyboard shows).
    bool becomeFirstResponder();
    void resignFirstResponder();
    bool isFirstResponder() const;

    // Asked before typed text replaces the old one; false keeps the old text.
    std::function<bool(const std::string& newText)> shouldChangeText;
    std::function<void()> onTextChanged;
    // The return key; with no handler the field stops editing.
    std::function<void()> onReturn;
    std::function<void()> onBeginEditing;
    std::function<void()> onEndEditing;

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    std::string text_;
    std::string placeholder_;
    Font font_ = Font::system(17);
    Color color_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    bool secure_ = false;
    KeyboardType keyboard_ = KeyboardType::Default;
    BorderStyle border_ = BorderStyle::None;
};

}  // namespace sondrift::ui
