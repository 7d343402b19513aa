/*
 * Implements the text state and keyboard focus that editable text widgets share. Focus is the main
 * window's first responder, compared against the widget's own view. Setters store a value and call
 * the widget's textDidChangeVisibly. The editing paths move focus and fire the hooks, but setText
 * called from code fires none.
 */
#include "platform/ui/TextEditing.h"

#include "platform/ui/Window.h"

namespace sondrift::ui {

TextEditing::TextEditing(View& view, Font font) : view_(view), font_(std::move(font)) {}

void TextEditing::forgetFirstResponder() {
    if (Window::main().firstResponder() == &view_) Window::main().setFirstResponder(nullptr);
}

void TextEditing::setText(std::string text) {
    // Setting the same string returns early, so the screen is not marked as changed for nothing.
    if (text == text_) return;
    text_ = std::move(text);
    textDidChangeVisibly();
}

void TextEditing::setFont(const Font& font) {
    font_ = font;
    textDidChangeVisibly();
}

void TextEditing::setTextColor(const Color& color) {
    color_ = color;
    textDidChangeVisibly();
}

void TextEditing::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    textDidChangeVisibly();
}

bool TextEditing::isFirstResponder() const {
    return Window::main().firstResponder() == &view_;
}

bool TextEditing::beginEditing() {
    if (isFirstResponder()) return true;
    Window::main().setFirstResponder(&view_);
    if (onBeginEditing) {
        // The hook is copied before the call, so it stays alive even if the handler reassigns
        // onBeginEditing; the other hooks below are copied the same way.
        auto begin = onBeginEditing;
        begin();
    }
    return true;
}

void TextEditing::resignFirstResponder() {
    if (!isFirstResponder()) return;
    Window::main().setFirstResponder(nullptr);
    if (onEndEditing) {
        auto end = onEndEditing;
        end();
    }
}

InputResult TextEditing::takeTypedText(std::string typed) {
    if (shouldChangeText && !shouldChangeText(typed)) return InputResult::handled();
    // Text equal to the current text is reported as handled without firing onTextChanged.
    if (typed == text_) return InputResult::handled();
    setText(std::move(typed));
    if (onTextChanged) {
        auto changedHandler = onTextChanged;
        changedHandler();
    }
    return InputResult::handled();
}

InputResult TextEditing::pressReturn() {
    if (onReturn) {
        auto handler = onReturn;
        handler();
    } else {
        resignFirstResponder();
    }
    return InputResult::handled();
}

void TextEditing::describeText(nlohmann::json& out) const {
    out["text"] = text_;
    out["value"] = text_;
    out["font"] = font_.describe();
    out["color"] = color_.hex();
    out["align"] = toString(alignment_);
    out["editing"] = isFirstResponder();
}

}  // namespace sondrift::ui
