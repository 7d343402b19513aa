#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/InputResult.h"

typedef struct _cairo cairo_t;

namespace sondrift::ui {

class ViewController;

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Left };

// Which margins and sizes follow the superview when its size changes.
namespace Autoresizing {
constexpr unsigned None = 0;
constexpr unsigned FlexibleLeftMargin = 1;
constexpr unsigned FlexibleWidth = 2;
constexpr unsigned FlexibleRightMargin = 4;
constexpr unsigned FlexibleTopMargin = 8;
constexpr unsigned FlexibleHeight = 16;
constexpr unsigned FlexibleBottomMargin = 32;
}  // namespace Autoresizing

// A node of the retained view tree. A view is owned by its superview (or by its view
// controller, the window or a table's reuse pool while it has none) and keeps a numeric id
// that stays the same while it lives; the display names views by that id.
//
// Main thread only. Every visible change bumps the screen revision (ScreenRevision).
class View {
  public:
    View();
    explicit View(const Rect& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    std::uint64_t id() const { return id_; }
    // The kind the display draws ("view", "label", "button", ...).
    virtual std::string kind() const { return "view"; }

    // Geometry: the frame in the superview's coordinates; the bounds' origin is the scroll
    // offset of the content (zero except for scroll views).
    const Rect& frame() const { return frame_; }
    void setFrame(const Rect& frame);
    Rect bounds() const { return Rect(boundsOrigin_, frame_.size); }
    Point center() const { return frame_.center(); }
    void setCenter(Point center);
    void setSize(Size size) { setFrame(Rect(frame_.origin, size)); }
    void setOrigin(Point origin) { setFrame(Rect(origin, frame_.size)); }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    // The frame in window points (what the display places).
    Rect frameInWindow() const;

    // Look.
    const std::optional<Color>& backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> color);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    const Color& borderColor() const { return borderColor_; }
    void setBorderColor(const Color& color);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    // A drop shadow (the layer's shadow): opacity 0 means none.
    struct Shadow {
        double opacity = 0;
        Color color = Color::black();
        Size offset{0, -3};
        double radius = 3;
        bool operator==(const Shadow&) const = default;
    };
    const Shadow& shadow() const { return shadow_; }
    void setShadow(const Shadow& shadow);
    const std::optional<Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> color);
    // The tint of this view or its nearest ancestor with one, else the system blue.
    Color effectiveTintColor() const;
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    int tag() const { return tag_; }
    void setTag(int tag);
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool enabled);

    // The tree.
    View* superview() const { return superview_; }
    const std::vector<std::unique_ptr<View>>& subviews() const { return subviews_; }
    template <class T>
    T* addSubview(std::unique_ptr<T> view) {
        T* raw = view.get();
        insertOwned(std::unique_ptr<View>(std::move(view)), subviews_.size());
        return raw;
    }
    // Makes a view of type T with the arguments and adds it on top.
    template <class T, class... Args>
    T* add(Args&&... args) {
        return addSubview(std::make_unique<T>(std::forward<Args>(args)...));
    }
    template <class T>
    T* insertSubview(std::unique_ptr<T> view, size_t index) {
        T* raw = view.get();
        insertOwned(std::unique_ptr<View>(std::move(view)), index);
        return raw;
    }
    // Inserts just below (or above) a sibling; on top when the sibling is not a subview.
    template <class T>
    T* insertSubviewBelow(std::unique_ptr<T> view, const View* sibling) {
        T* raw = view.get();
        insertOwned(std::unique_ptr<View>(std::move(view)),
                    indexOf(sibling).value_or(subviews_.size()));
        return raw;
    }
    template <class T>
    T* insertSubviewAbove(std::unique_ptr<T> view, const View* sibling) {
        auto index = indexOf(sibling);
        T* raw = view.get();
        insertOwned(std::unique_ptr<View>(std::move(view)), index ? *index + 1 : subviews_.size());
        return raw;
    }
    // Takes the view out of its superview and hands it back (drop the result to destroy it).
    std::unique_ptr<View> removeFromSuperview();
    void removeAllSubviews();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    std::optional<size_t> indexOf(const View* view) const;
    bool isDescendantOf(const View* ancestor) const;
    // This view or the first descendant with the tag (depth first), else null.
    View* viewWithTag(int tag);
    View* findView(std::uint64_t id);
    // Neither this view nor an ancestor is hidden or fully transparent.
    bool isVisibleInTree() const;

    // The view controller whose root view this is, if any.
    ViewController* viewController() const { return controller_; }
    // The nearest view controller that owns this view or an ancestor.
    ViewController* owningViewController() const;

    // Layout. Views with their own layout override layoutSubviews; it runs before the tree is
    // described, after a frame change or setNeedsLayout().
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size available) const {
        (void)available;
        return frame_.size;
    }
    void sizeToFit();

    // Custom drawing: views that draw themselves override hasCustomDrawing() and draw(); the
    // display fetches the drawing as PNG. setNeedsDisplay() asks for a new drawing.
    void setNeedsDisplay();
    std::uint64_t displayRevision() const { return displayRevision_; }
    virtual bool hasCustomDrawing() const { return false; }
    virtual void draw(cairo_t* cr, const Rect& bounds);
    // The drawing at two pixels a point; nothing for views that do not draw themselves.
    virtual std::optional<std::vector<std::uint8_t>> renderedPNG();

    // A view that covers the views below it (earlier siblings and theirs) against input, such
    // as a loading indicator over its screen, answers true while it does.
    virtual bool blocksInputBelow() const { return false; }

    // Input from the display. A plain view takes a tap only when onTap is set.
    std::function<void()> onTap;
    // A two-finger pinch on the view (on the page: two fingers, or the wheel with ctrl held):
    // the scale since the last report, above 1 as the fingers move apart. Set, the view is
    // described as "pinchable" and takes "pinch" inputs.
    std::function<void(double scale)> onPinch;
    virtual InputResult handleInput(const std::string& action, const nlohmann::json& value);

    // The subtree as the display sees it (frames in window points).
    nlohmann::json describe() const;

    // Animations on the injected clock: the changes are applied at once (after the delay, when
    // there is one) and the completion runs, posted, when the duration has passed, with true.
    static void animate(double duration, std::function<void()> changes,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, std::function<void()> changes,
                        std::function<void(bool)> completion = {});
    static void animateSpring(double duration, double delay, double damping, double velocity,
                              std::function<void()> changes,
                              std::function<void(bool)> completion = {});

  protected:
    // Kind-specific fields of the description; call the base when overriding.
    virtual void describeContent(nlohmann::json& out) const;
    // Tells the display that something visible changed.
    void changed();
    void setBoundsOrigin(Point origin);
    // Called after the view joined or left a superview.
    virtual void didMoveToSuperview() {}
    virtual void didChangeSize(Size oldSize) { (void)oldSize; }
    nlohmann::json describeAt(Point windowOriginOfSuperviewBounds) const;

  private:
    friend class ViewController;
    void insertOwned(std::unique_ptr<View> view, size_t index);
    void resizeSubviews(Size oldSize);

    std::uint64_t id_;
    Rect frame_;
    Point boundsOrigin_;
    unsigned autoresizingMask_ = Autoresizing::None;
    std::optional<Color> background_;
    double alpha_ = 1;
    bool hidden_ = false;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    bool clipsToBounds_ = false;
    Shadow shadow_;
    std::optional<Color> tint_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    int tag_ = 0;
    bool interaction_ = true;
    bool needsLayout_ = true;
    std::uint64_t displayRevision_ = 1;
    View* superview_ = nullptr;
    ViewController* controller_ = nullptr;
    std::vector<std::unique_ptr<View>> subviews_;
};

}  // namespace sondrift::ui
