#include "platform/ui/TextField.h"

#include "platform/ui/Window.h"

namespace sondrift::ui {

TextField::TextField() = default;

TextField::TextField(const Rect& frame) : Control(frame) {}

TextField::~TextField() {
    if (Window::main().firstResponder() == this) Window::main().setFirstResponder(nullptr);
}

void TextField::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    changed();
}

void TextField::setPlaceholder(std::string placeholder) {
    if (placeholder == placeholder_) return;
    placeholder_ = std::move(placeholder);
    changed();
}

void TextField::setFont(const Font& font) {
    font_ = font;
    changed();
}

void TextField::setTextColor(const Color& color) {
    color_ = color;
    changed();
}

void TextField::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    changed();
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    changed();
}

void TextField::setKeyboardType(KeyboardType type) {
    keyboard_ = type;
    changed();
}

void TextField::setBorderStyle(BorderStyle style) {
    border_ = style;
    changed();
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!isEnabled()) return false;
    Window& window = Window::main();
    if (View* current = window.firstResponder()) {
        if (auto* field = dynamic_cast<TextField*>(current)) field->resignFirstResponder();
    }
    window.setFirstResponder(this);
    if (onBeginEditing) {
        auto begin = onBeginEditing;
        begin();
    }
    return true;
}

void TextField::resignFirstResponder() {
    if (!isFirstResponder()) return;
    Window::main().setFirstResponder(nullptr);
    if (onEndEditing) {
        auto end = onEndEditing;
        end();
    }
}

bool TextField::isFirstResponder() const {
    return Window::main().firstResponder() == this;
}

InputResult TextField::handleInput(const std::string& action, const nlohmann::json& value) {
    if (action == "tap") {
        if (auto refused = refuseWhenDisabled()) return *refused;
        becomeFirstResponder();
        return InputResult::handled();
    }
    if (action == "text") {
        if (!value.is_string()) return InputResult::error("\"text\" needs a string value");
        if (auto refused = refuseWhenDisabled()) return *refused;
        becomeFirstResponder();
        std::string typed = value.get<std::string>();
        if (shouldChangeText && !shouldChangeText(typed)) return InputResult::handled();
        if (typed == text_) return InputResult::handled();
        setText(std::move(typed));
        if (onTextChanged) {
            auto changedHandler = onTextChanged;
            changedHandler();
        }
        return InputResult::handled();
    }
    if (action == "return") {
        if (auto refused = refuseWhenDisabled()) return *refused;
        if (onReturn) {
            auto handler = onReturn;
            handler();
        } else {
            resignFirstResponder();
        }
        return InputResult::handled();
    }
    return InputResult::unhandled();
}

void TextField::describeContent(nlohmann::json& out) const {
    Control::describeContent(out);
    out["text"] = text_;
    out["value"] = text_;
    out["placeholder"] = placeholder_;
    out["font"] = font_.describe();
    out["color"] = color_.hex();
    out["align"] = toString(alignment_);
    out["secure"] = secure_;
    static const char* const kKeyboards[] = {"default", "numbers", "email", "url", "decimal"};
    out["keyboard"] = kKeyboards[static_cast<int>(keyboard_)];
    static const char* const kBorders[] = {"none", "line", "bezel", "roundedRect"};
    out["borderStyle"] = kBorders[static_cast<int>(border_)];
    out["editing"] = isFirstResponder();
}

}  // namespace sondrift::ui
