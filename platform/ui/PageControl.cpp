/*
 * Page dots that keep the count at zero or more and the current page inside it. Every setting
 * change is reported through changed(). Display "value" input becomes a page change that fires
 * onValueChanged, and describeContent hands the display the count, page, colours and the
 * single-page hiding.
 */
#include "platform/ui/PageControl.h"

#include <cmath>

namespace sondrift::ui {

PageControl::PageControl() = default;

PageControl::PageControl(const Rect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(int pages) {
    pages = std::max(0, pages);
    if (pages == pages_) return;
    pages_ = pages;
    // Shrinking the count pulls the page back inside it: on page 4 of 5, setting 3 pages gives
    // page 2, and 0 pages gives page 0.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    changed();
}

void PageControl::setCurrentPage(int page) {
    page = std::clamp(page, 0, std::max(0, pages_ - 1));
    if (page == current_) return;
    current_ = page;
    changed();
}

void PageControl::setHidesForSinglePage(bool hides) {
    hidesForSingle_ = hides;
    changed();
}

void PageControl::setPageIndicatorTintColor(const Color& color) {
    tint_ = color;
    changed();
}

void PageControl::setCurrentPageIndicatorTintColor(const Color& color) {
    currentTint_ = color;
    changed();
}

InputResult PageControl::handleInput(const std::string& action, const nlohmann::json& value) {
    if (action != "value") return Control::handleInput(action, value);
    if (!value.is_number())
        return InputResult::error("\"value\" of a page control needs a page number");
    if (auto refused = refuseWhenDisabled()) return *refused;
    double page = value.get<double>();
    if (!std::isfinite(page)) return InputResult::error("not a page number");
    int before = current_;
    // The cast truncates toward zero before clamping, so 2.7 picks page 2 and -0.5 picks page 0;
    // the handler fires only when the page really moved.
    setCurrentPage(static_cast<int>(page));
    if (current_ != before && onValueChanged) {
        // The handler runs from a copy, so it survives if it reassigns onValueChanged.
        auto handler = onValueChanged;
        handler();
    }
    return InputResult::handled();
}

void PageControl::describeContent(nlohmann::json& out) const {
    Control::describeContent(out);
    out["pages"] = pages_;
    out["value"] = current_;
    out["tint"] = tint_.hex();
    out["currentTint"] = currentTint_.hex();
    // "hidden" is written only in this case, with 0 or 1 pages, and never written as false.
    if (hidesForSingle_ && pages_ <= 1) out["hidden"] = true;
}

}  // namespace sondrift::ui
