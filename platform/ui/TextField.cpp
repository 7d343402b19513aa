/*
 * Implements the one-line text field on Control and TextEditing. Display actions ("tap", "text",
 * "return") become focus changes, typed text or the return key. The description adds the
 * placeholder, secure flag, keyboard and border names.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/Window.h"

namespace sondrift::ui {

// Control is built first in base order, so the View reference handed to TextEditing already names
// a constructed object; 17 is the field's default font size.
TextField::TextField() : TextEditing(*this, Font::system(17)) {}

TextField::TextField(const Rect& frame) : Control(frame), TextEditing(*this, Font::system(17)) {}

TextField::~TextField() {
    // Clears the window's first responder if it is this field, so the window keeps no pointer to a
    // destroyed view; onEndEditing does not fire.
    forgetFirstResponder();
}

void TextField::setPlaceholder(std::string placeholder) {
    if (placeholder == placeholder_) return;
    placeholder_ = std::move(placeholder);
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
    // Only another TextField is asked to resign, which fires its onEndEditing; a TextView that
    // holds focus is simply replaced by beginEditing without its hook.
    if (View* current = Window::main().firstResponder()) {
        if (auto* field = dynamic_cast<TextField*>(current)) field->resignFirstResponder();
    }
    return beginEditing();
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
        // Typing focuses the field first, so onBeginEditing fires before shouldChangeText and
        // onTextChanged.
        becomeFirstResponder();
        return takeTypedText(value.get<std::string>());
    }
    if (action == "return") {
        if (auto refused = refuseWhenDisabled()) return *refused;
        return pressReturn();
    }
    return InputResult::unhandled();
}

void TextField::describeContent(nlohmann::json& out) const {
    Control::describeContent(out);
    describeText(out);
    out["placeholder"] = placeholder_;
    out["secure"] = secure_;
    static const char* const kKeyboards[] = {"default", "numbers", "email", "url", "decimal"};
    // The enum's underlying value indexes the name table, so each table must list its names in the
    // enum's order.
    out["keyboard"] = kKeyboards[static_cast<int>(keyboard_)];
    static const char* const kBorders[] = {"none", "line", "bezel", "roundedRect"};
    out["borderStyle"] = kBorders[static_cast<int>(border_)];
}

}  // namespace sondrift::ui
