#include "platform/ui/TextView.h"

#include "platform/ui/Window.h"

namespace sondrift::ui {

TextView::TextView() = default;

TextView::TextView(const Rect& frame) : ScrollView(frame) {}

TextView::~TextView() {
    if (Window::main().firstResponder() == this) Window::main().setFirstResponder(nullptr);
}

void TextView::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    changed();
}

void TextView::setFont(const Font& font) {
    font_ = font;
    changed();
}

void TextView::setTextColor(const Color& color) {
    color_ = color;
    changed();
}

void TextView::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    changed();
}

void TextView::setEditable(bool editable) {
    editable_ = editable;
    if (!editable) resignFirstResponder();
    changed();
}

bool TextView::becomeFirstResponder() {
    if (!editable_) return false;
    if (isFirstResponder()) return true;
    Window::main().setFirstResponder(this);
    if (onBeginEditing) {
        auto begin = onBeginEditing;
        begin();
    }
    return true;
}

void TextView::resignFirstResponder() {
    if (!isFirstResponder()) return;
    Window::main().setFirstResponder(nullptr);
    if (onEndEditing) {
        auto end = onEndEditing;
        end();
    }
}

bool TextView::isFirstResponder() const {
    return Window::main().firstResponder() == this;
}

InputResult TextView::handleInput(const std::string& action, const nlohmann::json& value) {
    if (action == "text") {
        if (!value.is_string()) return InputResult::error("\"text\" needs a string value");
        if (!editable_) return InputResult::error("the text view is not editable");
        becomeFirstResponder();
        std::string typed = value.get<std::string>();
        if (shouldChangeText && !shouldChangeText(typed)) return InputResult::handled();
        if (typed == text_) return InputResult::handled();
        setText(std::move(typed));
        if (onTextChanged) {
            auto handler = onTextChanged;
            handler();
        }
        return InputResult::handled();
    }
    if (action == "tap" && editable_) {
        becomeFirstResponder();
        return InputResult::handled();
    }
    if (action == "return" && editable_) {
        if (onReturn) {
            auto handler = onReturn;
            handler();
        } else {
            resignFirstResponder();
        }
        return InputResult::handled();
    }
    return ScrollView::handleInput(action, value);
}

void TextView::describeContent(nlohmann::json& out) const {
    ScrollView::describeContent(out);
    out["text"] = text_;
    out["value"] = text_;
    out["font"] = font_.describe();
    out["color"] = color_.hex();
    out["align"] = toString(alignment_);
    out["editable"] = editable_;
    out["enabled"] = editable_ && isUserInteractionEnabled();
    out["editing"] = isFirstResponder();
}

}  // namespace sondrift::ui
