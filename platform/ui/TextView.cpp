/*
 * Implements the multi-line text view on ScrollView and TextEditing, where the editable flag gates
 * focus, typing and return, and other actions fall through to scrolling.
 */
#include "platform/ui/TextView.h"

namespace sondrift::ui {

TextView::TextView() : TextEditing(*this, Font::system(12)) {}

TextView::TextView(const Rect& frame) : ScrollView(frame), TextEditing(*this, Font::system(12)) {}

TextView::~TextView() {
    forgetFirstResponder();
}

void TextView::setEditable(bool editable) {
    editable_ = editable;
    // Turning editing off ends any current editing, firing onEndEditing when this view had focus.
    if (!editable) resignFirstResponder();
    changed();
}

bool TextView::becomeFirstResponder() {
    if (!editable_) return false;
    return beginEditing();
}

InputResult TextView::handleInput(const std::string& action, const nlohmann::json& value) {
    if (action == "text") {
        if (!value.is_string()) return InputResult::error("\"text\" needs a string value");
        if (!editable_) return InputResult::error("the text view is not editable");
        becomeFirstResponder();
        return takeTypedText(value.get<std::string>());
    }
    // When the view is not editable, taps and return fall through to ScrollView::handleInput
    // instead of being refused.
    if (action == "tap" && editable_) {
        becomeFirstResponder();
        return InputResult::handled();
    }
    if (action == "return" && editable_) return pressReturn();
    return ScrollView::handleInput(action, value);
}

void TextView::describeContent(nlohmann::json& out) const {
    ScrollView::describeContent(out);
    describeText(out);
    out["editable"] = editable_;
    // Replaces the "enabled" value written earlier: true only when the view is editable and user
    // interaction is on.
    out["enabled"] = editable_ && isUserInteractionEnabled();
}

}  // namespace sondrift::ui
