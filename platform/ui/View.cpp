/*
 * Implements the retained view tree, where each view owns its children through unique pointers and
 * keeps a raw pointer back to its superview. Every visible change bumps one shared screen
 * revision. Frame changes cascade to children through the autoresizing mask and mark layout as
 * needed; layoutIfNeeded then runs layoutSubviews down the tree. describe walks the tree into JSON
 * with frames in window points, offsetting each level by its parent's origin minus its bounds
 * origin. Custom drawing is rendered to PNG through cairo, and animations apply their changes at
 * once and post their completions on the main queue.
 */
#include "platform/ui/View.h"

#include <cairo.h>

#include <atomic>
#include <cmath>

#include "platform/core/MainQueue.h"
#include "platform/ui/PngWriter.h"
#include "platform/ui/ScreenRevision.h"
#include "platform/ui/ViewController.h"

namespace sondrift::ui {
namespace {
// Ids come from one counter that starts at 1 and only grows, so no two views made in one run share
// an id.
std::atomic<std::uint64_t> nextViewId{1};

nlohmann::json rectJson(const Rect& r) {
    return {{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
}
}  // namespace

View::View() : View(Rect()) {}

View::View(const Rect& frame) : id_(nextViewId.fetch_add(1)), frame_(frame) {
    core::assertMainThread("View");
    changed();
}

View::~View() {
    // Children go first, while this view is still whole, in reverse order of addition.
    while (!subviews_.empty()) {
        subviews_.back()->superview_ = nullptr;
        subviews_.pop_back();
    }
    changed();
}

// Only one global revision is bumped; nothing records which view changed.
void View::changed() {
    ScreenRevision::bump();
}

void View::setFrame(const Rect& frame) {
    // An identical frame returns early; a move without a resize skips resizing, layout and
    // didChangeSize and only marks the screen changed.
    if (frame == frame_) return;
    Size oldSize = frame_.size;
    frame_ = frame;
    if (!(oldSize == frame.size)) {
        // Children are resized before needsLayout_ is set and didChangeSize runs, so the subclass
        // hook sees the children already adjusted.
        resizeSubviews(oldSize);
        needsLayout_ = true;
        didChangeSize(oldSize);
    }
    changed();
}

// Keeps the size and puts the origin half a size before the center; e.g. center (50, 50) with a 20
// by 10 frame gives origin (40, 45).
void View::setCenter(Point center) {
    setFrame(Rect(center.x - frame_.width() / 2, center.y - frame_.height() / 2, frame_.width(),
                  frame_.height()));
}

void View::resizeSubviews(Size oldSize) {
    // dw and dh are the size change; e.g. a width going from 100 to 160 gives dw = 60.
    double dw = frame_.width() - oldSize.width;
    double dh = frame_.height() - oldSize.height;
    for (auto& child : subviews_) {
        unsigned m = child->autoresizingMask_;
        if (m == Autoresizing::None) continue;
        Rect f = child->frame_;
        // share splits the change evenly among the flexible parts of one axis; with none set it
        // gives 0.
        auto share = [](double delta, bool a, bool b, bool c) {
            int parts = a + b + c;
            return parts ? delta / parts : 0.0;
        };
        bool left = m & Autoresizing::FlexibleLeftMargin, width = m & Autoresizing::FlexibleWidth,
             right = m & Autoresizing::FlexibleRightMargin;
        double hx = share(dw, left, width, right);
        // With a flexible left margin and width and dw = 60, x moves by 30 and the width grows by
        // 30, so the right margin stays. A flexible right margin only takes a share and applies
        // nothing, which leaves that share to the margin.
        if (left) f.origin.x += hx;
        if (width) f.size.width += hx;
        bool top = m & Autoresizing::FlexibleTopMargin, height = m & Autoresizing::FlexibleHeight,
             bottom = m & Autoresizing::FlexibleBottomMargin;
        double hy = share(dh, top, height, bottom);
        if (top) f.origin.y += hy;
        if (height) f.size.height += hy;
        // Sizes are clamped at zero, so a shrinking parent never gives a child a negative width or
        // height.
        f.size.width = std::max(0.0, f.size.width);
        f.size.height = std::max(0.0, f.size.height);
        // Going through setFrame lets a resized child resize its own children in turn.
        child->setFrame(f);
    }
}

Rect View::frameInWindow() const {
    Point origin = frame_.origin;
    for (const View* parent = superview_; parent; parent = parent->superview_) {
        // Each ancestor adds its origin and subtracts its scroll offset; e.g. a child at x 10 in a
        // parent at x 50 scrolled by 20 ends at x 40.
        origin.x += parent->frame_.x() - parent->boundsOrigin_.x;
        origin.y += parent->frame_.y() - parent->boundsOrigin_.y;
    }
    return Rect(origin, frame_.size);
}

void View::setBoundsOrigin(Point origin) {
    if (origin == boundsOrigin_) return;
    boundsOrigin_ = origin;
    changed();
}

void View::setBackgroundColor(std::optional<Color> color) {
    if (color == background_) return;
    background_ = color;
    changed();
}

void View::setAlpha(double alpha) {
    // NaN becomes 0 and other values are clamped to 0 through 1, so 1.5 is stored as 1.
    alpha = std::isnan(alpha) ? 0 : std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) return;
    alpha_ = alpha;
    changed();
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    changed();
}

void View::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    changed();
}

void View::setBorderWidth(double width) {
    if (width == borderWidth_) return;
    borderWidth_ = width;
    changed();
}

void View::setBorderColor(const Color& color) {
    if (color == borderColor_) return;
    borderColor_ = color;
    changed();
}

void View::setClipsToBounds(bool clips) {
    if (clips == clipsToBounds_) return;
    clipsToBounds_ = clips;
    changed();
}

void View::setShadow(const Shadow& shadow) {
    if (shadow == shadow_) return;
    shadow_ = shadow;
    changed();
}

void View::setTintColor(std::optional<Color> color) {
    if (color == tint_) return;
    tint_ = color;
    changed();
}

Color View::effectiveTintColor() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->tint_) return *v->tint_;
    }
    return Color::systemBlue();
}

void View::setContentMode(ContentMode mode) {
    if (mode == contentMode_) return;
    contentMode_ = mode;
    changed();
}

void View::setTag(int tag) {
    if (tag == tag_) return;
    tag_ = tag;
    changed();
}

void View::setUserInteractionEnabled(bool enabled) {
    if (enabled == interaction_) return;
    interaction_ = enabled;
    changed();
}

void View::insertOwned(std::unique_ptr<View> view, size_t index) {
    if (!view) return;
    core::assertMainThread("View::addSubview");
    // A null view, this view itself or any ancestor of this view is rejected silently, and a
    // rejected view is destroyed when its unique_ptr goes out of scope.
    if (view.get() == this || isDescendantOf(view.get())) return;  // would make a cycle
    // An index past the end appends; e.g. index 9 with 3 children inserts at 3.
    if (index > subviews_.size()) index = subviews_.size();
    view->superview_ = this;
    // The raw pointer is taken before the move, so didMoveToSuperview can still reach the inserted
    // view.
    View* raw = view.get();
    subviews_.insert(subviews_.begin() + static_cast<long>(index), std::move(view));
    raw->didMoveToSuperview();
    changed();
}

std::unique_ptr<View> View::removeFromSuperview() {
    // Returns null, changing nothing, when there is no superview or the parent does not list this
    // view.
    if (!superview_) return nullptr;
    View* parent = superview_;
    auto index = parent->indexOf(this);
    if (!index) return nullptr;
    // Ownership leaves the parent's slot before erase, so erasing the emptied slot does not
    // destroy this view.
    std::unique_ptr<View> self = std::move(parent->subviews_[*index]);
    parent->subviews_.erase(parent->subviews_.begin() + static_cast<long>(*index));
    superview_ = nullptr;
    // The hook runs after superview_ is cleared, so the view already sees itself detached.
    didMoveToSuperview();
    parent->changed();
    return self;
}

void View::removeAllSubviews() {
    while (!subviews_.empty()) subviews_.back()->removeFromSuperview();
}

std::optional<size_t> View::indexOf(const View* view) const {
    for (size_t i = 0; i < subviews_.size(); ++i) {
        if (subviews_[i].get() == view) return i;
    }
    return std::nullopt;
}

void View::bringSubviewToFront(const View* view) {
    auto index = indexOf(view);
    // Children are kept back to front, with the last entry on top; a view already last, or not a
    // subview, is left alone.
    if (!index || *index + 1 == subviews_.size()) return;
    auto owned = std::move(subviews_[*index]);
    subviews_.erase(subviews_.begin() + static_cast<long>(*index));
    subviews_.push_back(std::move(owned));
    changed();
}

void View::sendSubviewToBack(const View* view) {
    auto index = indexOf(view);
    if (!index || *index == 0) return;
    auto owned = std::move(subviews_[*index]);
    subviews_.erase(subviews_.begin() + static_cast<long>(*index));
    subviews_.insert(subviews_.begin(), std::move(owned));
    changed();
}

bool View::isDescendantOf(const View* ancestor) const {
    // The walk starts at this view, so a view counts as its own descendant.
    for (const View* v = this; v; v = v->superview_) {
        if (v == ancestor) return true;
    }
    return false;
}

View* View::viewWithTag(int tag) {
    // This view is checked before its children, so with the default tag 0 the first view reached
    // depth first, often this one, is returned.
    if (tag_ == tag) return this;
    for (auto& child : subviews_) {
        if (View* found = child->viewWithTag(tag)) return found;
    }
    return nullptr;
}

View* View::findView(std::uint64_t id) {
    if (id_ == id) return this;
    for (auto& child : subviews_) {
        if (View* found = child->findView(id)) return found;
    }
    return nullptr;
}

bool View::isVisibleInTree() const {
    for (const View* v = this; v; v = v->superview_) {
        // Alpha under 0.01 counts as invisible, so 0.005 on any ancestor hides the whole subtree.
        if (v->hidden_ || v->alpha_ < 0.01) return false;
    }
    return true;
}

ViewController* View::owningViewController() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->controller_) return v->controller_;
    }
    return nullptr;
}

void View::setNeedsLayout() {
    needsLayout_ = true;
    changed();
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // The flag is cleared before layoutSubviews, so a setNeedsLayout made inside the override
        // survives to the next pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    // Layout may add or remove children; walk by index.
    for (size_t i = 0; i < subviews_.size(); ++i) subviews_[i]->layoutIfNeeded();
}

void View::sizeToFit() {
    // The base sizeThatFits returns the current size, so sizeToFit changes nothing unless a
    // subclass overrides it.
    Size fitted = sizeThatFits(Size{0, 0});
    setFrame(Rect(frame_.origin, fitted));
}

void View::setNeedsDisplay() {
    // describeAt reports this number under "rendered", so a new value shows the display that the
    // drawing changed.
    ++displayRevision_;
    changed();
}

void View::draw(cairo_t*, const Rect&) {}

std::optional<std::vector<std::uint8_t>> View::renderedPNG() {
    if (!hasCustomDrawing()) return std::nullopt;
    constexpr double kScale = 2;
    // The pixel size is the point size times two, rounded up and at least 1; e.g. a 10.3 by 0
    // frame gives a 21 by 1 surface.
    int width = std::max(1, static_cast<int>(std::ceil(frame_.width() * kScale)));
    int height = std::max(1, static_cast<int>(std::ceil(frame_.height() * kScale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // Scaling the context lets draw work in points while the surface holds pixels.
    cairo_scale(cr, kScale, kScale);
    draw(cr, bounds());
    cairo_destroy(cr);
    std::vector<std::uint8_t> png = encodePNG(surface);
    cairo_surface_destroy(surface);
    return png;
}

InputResult View::handleInput(const std::string& action, const nlohmann::json& value) {
    if (action == "tap" && onTap) {
        auto tap = onTap;  // the handler may remove this view
        tap();
        return InputResult::handled();
    }
    if (action == "pinch" && onPinch) {
        // The scale must be a finite number above 0; NaN fails the > 0 test, so 0, -1, NaN and
        // infinity are all rejected.
        if (!value.is_number() || !(value.get<double>() > 0) || !std::isfinite(value.get<double>()))
            return InputResult::error("\"pinch\" needs a scale above 0");
        auto pinch = onPinch;
        pinch(value.get<double>());
        return InputResult::handled();
    }
    return InputResult::unhandled();
}

nlohmann::json View::describe() const {
    Point parentOrigin{0, 0};
    if (superview_) {
        // The superview's window frame minus its bounds origin is where this view's frame
        // coordinates start, the same origin describeAt passes to children.
        Rect p = superview_->frameInWindow();
        parentOrigin = {p.x() - superview_->boundsOrigin_.x, p.y() - superview_->boundsOrigin_.y};
    }
    return describeAt(parentOrigin);
}

nlohmann::json View::describeAt(Point origin) const {
    nlohmann::json out;
    // f is the frame in window points; children get f's origin minus this view's bounds origin, so
    // a scroll offset moves the whole subtree.
    Rect f = frame_.offsetBy(origin.x, origin.y);
    out["id"] = id_;
    out["kind"] = kind();
    out["frame"] = rectJson(f);
    out["hidden"] = hidden_;
    out["enabled"] = interaction_;
    out["alpha"] = alpha_;
    // A missing or clear background is written as null.
    out["background"] = background_ && !background_->isClear() ? nlohmann::json(background_->hex())
                                                               : nlohmann::json(nullptr);
    out["cornerRadius"] = cornerRadius_;
    // Border, clips, shadow, tag, rendered and pinch keys appear only when they differ from the
    // default, so a plain view's description omits them.
    if (borderWidth_ > 0) out["border"] = {{"width", borderWidth_}, {"color", borderColor_.hex()}};
    if (clipsToBounds_) out["clips"] = true;
    if (shadow_.opacity > 0) {
        out["shadow"] = {
            {"opacity", shadow_.opacity},
            {"color", shadow_.color.hex()},
            {"offset", {{"width", shadow_.offset.width}, {"height", shadow_.offset.height}}},
            {"radius", shadow_.radius}};
    }
    if (tag_ != 0) out["tag"] = tag_;
    if (hasCustomDrawing()) out["rendered"] = displayRevision_;
    if (onPinch) out["pinch"] = true;
    // describeContent runs after the common keys, so a subclass may overwrite any of them, as
    // TextView does with "enabled".
    describeContent(out);
    nlohmann::json children = nlohmann::json::array();
    Point inner{f.x() - boundsOrigin_.x, f.y() - boundsOrigin_.y};
    for (const auto& child : subviews_) children.push_back(child->describeAt(inner));
    out["children"] = std::move(children);
    return out;
}

void View::describeContent(nlohmann::json&) const {}

void View::animate(double duration, std::function<void()> changes,
                   std::function<void(bool)> completion) {
    animate(duration, 0, std::move(changes), std::move(completion));
}

void View::animate(double duration, double delay, std::function<void()> changes,
                   std::function<void(bool)> completion) {
    // Negative, zero and NaN durations and delays become 0.
    if (!(duration > 0)) duration = 0;
    if (!(delay > 0)) delay = 0;
    // The screen shows the end state of an animation; only its timing is kept, so that what
    // waits for the completion waits as long as on the phone.
    if (delay > 0) {
        // With a delay, the changes run later on the main queue; without one, they run now, before
        // this returns.
        core::MainQueue::asyncAfter(delay, [changes = std::move(changes)] {
            if (changes) changes();
        });
    } else if (changes) {
        changes();
    }
    if (completion) {
        // The completion is posted for delay plus duration and always gets true; e.g. delay 0.2
        // and duration 0.3 post it 0.5 later.
        core::MainQueue::asyncAfter(delay + duration,
                                    [completion = std::move(completion)] { completion(true); });
    }
}

void View::animateSpring(double duration, double delay, double, double,
                         std::function<void()> changes, std::function<void(bool)> completion) {
    // Damping and velocity are ignored, so a spring animation has the same timing as a plain one.
    animate(duration, delay, std::move(changes), std::move(completion));
}

}  // namespace sondrift::ui
