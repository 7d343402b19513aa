#pragma once

#include "platform/ui/View.h"

namespace sondrift::ui {

class ScrollView;

// What a scroll view reports. Optional operations: every default does nothing.
class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {
        (void)scrollView;
        (void)willDecelerate;
    }
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
};

// A view whose content is larger than itself. Its children are placed in content
// coordinates; the content offset is the bounds' origin. The display scrolls it with
// "scroll" ({"x","y"}: the offset where the user's scrolling ended; with paging it snaps to
// the nearest page) and, for paging views, "swipe" ("left" for the next page).
// An offset set from code reports scrollViewDidScroll, as on the phone, but no dragging.
class ScrollView : public View {
  public:
    ScrollView();
    explicit ScrollView(const Rect& frame);
    std::string kind() const override { return "scroll"; }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    // The largest offset the content allows (never negative).
    Point maximumContentOffset() const;
    const EdgeInsets& contentInset() const { return inset_; }
    void setContentInset(const EdgeInsets& inset);

    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool paging);
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces);
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool shows);
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool shows);

    // Not owned; whoever sets it clears it before going away.
    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }

    // Scrolls as the user's finger would: dragging reports, the offset (snapped when paging),
    // then the end of deceleration.
    void scrollByUser(Point offset);

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;

  protected:
    void describeContent(nlohmann::json& out) const override;
    // Called after every change of the offset, before the delegate hears of it.
    virtual void contentOffsetDidChange() {}
    void didChangeSize(Size oldSize) override;

  private:
    Point clamp(Point offset) const;

    Size contentSize_;
    EdgeInsets inset_;
    bool paging_ = false;
    bool bounces_ = true;
    bool scrollEnabled_ = true;
    bool showsH_ = true;
    bool showsV_ = true;
    ScrollViewDelegate* delegate_ = nullptr;
};

}  // namespace sondrift::ui
