/*
 * Keeps the content size, insets and flags of a scrolling view, and moves the content offset,
 * which is the bounds' origin. setContentOffset moves it as code asks and reports only
 * scrollViewDidScroll. scrollByUser clamps to the inset-extended content, snaps to whole pages
 * when paging, and reports the full drag sequence to the delegate. handleInput turns the display's
 * "scroll" and "swipe" actions into scrollByUser calls, and describeContent writes the state the
 * display draws from.
 */
#include "platform/ui/ScrollView.h"

#include <cmath>

namespace sondrift::ui {

ScrollView::ScrollView() = default;

ScrollView::ScrollView(const Rect& frame) : View(frame) {}

void ScrollView::setContentSize(Size size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    changed();
}

Point ScrollView::maximumContentOffset() const {
    // Content plus trailing inset minus the visible size, floored at 0: content 1000 wide, right
    // inset 20 and frame 320 give 700.
    return {std::max(0.0, contentSize_.width + inset_.right - frame().width()),
            std::max(0.0, contentSize_.height + inset_.bottom - frame().height())};
}

Point ScrollView::clamp(Point offset) const {
    Point max = maximumContentOffset();
    auto fix = [](double v, double lo, double hi) {
        // Non-finite coordinates go to the lower limit; hi is raised to lo so std::clamp never
        // receives lo > hi.
        return std::isfinite(v) ? std::clamp(v, lo, std::max(lo, hi)) : lo;
    };
    // Leading insets let the offset go negative: a top inset of 64 allows y down to -64.
    return {fix(offset.x, -inset_.left, max.x), fix(offset.y, -inset_.top, max.y)};
}

void ScrollView::setContentOffset(Point offset, bool) {
    // Unlike scrollByUser, this path does not clamp, so code can place the offset anywhere.
    if (offset == contentOffset()) return;
    setBoundsOrigin(offset);
    contentOffsetDidChange();
    if (delegate_) delegate_->scrollViewDidScroll(*this);
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    inset_ = inset;
    changed();
}

void ScrollView::setPagingEnabled(bool paging) {
    paging_ = paging;
    changed();
}

void ScrollView::setBounces(bool bounces) {
    bounces_ = bounces;
    changed();
}

void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    changed();
}

void ScrollView::setShowsHorizontalScrollIndicator(bool shows) {
    showsH_ = shows;
    changed();
}

void ScrollView::setShowsVerticalScrollIndicator(bool shows) {
    showsV_ = shows;
    changed();
}

void ScrollView::didChangeSize(Size) {
    // A new frame changes the visible area, so subclasses get the same hook as for an offset
    // change, without a delegate call.
    contentOffsetDidChange();
}

void ScrollView::scrollByUser(Point offset) {
    // Clamped before snapping so the page is chosen from a reachable offset.
    offset = clamp(offset);
    if (paging_) {
        double w = frame().width(), h = frame().height();
        // Rounds to the nearest multiple of the frame size: width 320 and x 500 give 1.5625 pages,
        // rounded to 2, so x becomes 640.
        if (w > 0) offset.x = std::round(offset.x / w) * w;
        if (h > 0) offset.y = std::round(offset.y / h) * h;
        // Clamped again because a rounded page can lie past the maximum when the content is not a
        // whole number of pages.
        offset = clamp(offset);
    }
    // Begin and end of dragging are reported even when the offset does not move.
    if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
    if (offset != contentOffset()) {
        setBoundsOrigin(offset);
        contentOffsetDidChange();
        if (delegate_) delegate_->scrollViewDidScroll(*this);
    }
    // The offset has already landed, so the end of deceleration follows at once after dragging
    // ends.
    if (delegate_) delegate_->scrollViewDidEndDragging(*this, true);
    if (delegate_) delegate_->scrollViewDidEndDecelerating(*this);
}

InputResult ScrollView::handleInput(const std::string& action, const nlohmann::json& value) {
    if (action == "scroll") {
        if (!value.is_object() || !value.contains("x") || !value.contains("y") ||
            !value["x"].is_number() || !value["y"].is_number()) {
            return InputResult::error("\"scroll\" needs {\"x\": number, \"y\": number}");
        }
        // Checked after validation, so a malformed payload is an error whether or not scrolling is
        // enabled.
        if (!scrollEnabled_) return InputResult::error("scrolling is disabled");
        scrollByUser({value["x"].get<double>(), value["y"].get<double>()});
        return InputResult::handled();
    }
    // Without paging, "swipe" falls through to View::handleInput.
    if (action == "swipe" && paging_) {
        if (!value.is_string() || (value != "left" && value != "right")) {
            return InputResult::error("\"swipe\" needs \"left\" or \"right\"");
        }
        if (!scrollEnabled_) return InputResult::error("scrolling is disabled");
        // "left" asks for one frame width further along x, "right" one back; scrollByUser then
        // clamps and snaps. At x 640 with width 320, "left" asks for 960.
        double step = value == "left" ? frame().width() : -frame().width();
        scrollByUser({contentOffset().x + step, contentOffset().y});
        return InputResult::handled();
    }
    return View::handleInput(action, value);
}

void ScrollView::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    out["contentSize"] = {{"width", contentSize_.width}, {"height", contentSize_.height}};
    out["contentOffset"] = {{"x", contentOffset().x}, {"y", contentOffset().y}};
    out["paging"] = paging_;
    out["scrollEnabled"] = scrollEnabled_;
    out["bounces"] = bounces_;
    out["indicators"] = {{"horizontal", showsH_}, {"vertical", showsV_}};
}

}  // namespace sondrift::ui
