#pragma once

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextEditing.h"

namespace sondrift::ui {

// One line of editable text. The display sends what the user typed as the whole new text
// ("text"), and the keyboard's return key ("return"). Text set from code fires nothing. The
// text, its look, the editing hooks and the end of editing are TextEditing's.
class TextField : public Control, public TextEditing {
  public:
    enum class BorderStyle { None, Line, Bezel, RoundedRect };
    enum class KeyboardType { Default, Numbers, Email, URL, Decimal };

    TextField();
    explicit TextField(const Rect& frame);
    ~TextField() override;
    std::string kind() const override { return "textField"; }

    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType type);
    BorderStyle borderStyle() const { return border_; }
    void setBorderStyle(BorderStyle style);

    // Editing: the field being edited is the window's first responder (the keyboard shows).
    // A disabled field cannot become it; another field that was ends its editing.
    bool becomeFirstResponder();

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;

  protected:
    void describeContent(nlohmann::json& out) const override;
    void textDidChangeVisibly() override { changed(); }

  private:
    std::string placeholder_;
    bool secure_ = false;
    KeyboardType keyboard_ = KeyboardType::Default;
    BorderStyle border_ = BorderStyle::None;
};

}  // namespace sondrift::ui
