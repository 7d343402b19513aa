#pragma once

#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/CDataView.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/WalkthroughProtocols.h"

namespace sondrift::ui {

// The paged walkthrough: a flat background, the pages side by side in a scroll view, a page
// control and the Skip button. Page i carries the tag 100 + i.
class CDWalkthroughView : public ui::View, public ui::ScrollViewDelegate {
  public:
    static constexpr int kPageTagBase = 100;

    explicit CDWalkthroughView(const ui::Rect& frame);
    ~CDWalkthroughView() override;

    // Not owned: the walkthrough screen, which owns this view, sets them.
    void setDataSource(WalkthroughDataSource* dataSource) { dataSource_ = dataSource; }
    void setDelegate(WalkthroughDelegate* delegate) { delegate_ = delegate; }

    // Builds the pages and lays everything out; called once after the data source and the
    // delegate are set.
    void createViews();
    void updateScrollView();
    const WalktroughConfig* config() const;

    ui::View* backgroundView() const { return background_; }
    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::PageControl* scrollIndicator() const { return scrollIndicator_; }
    ui::Button* skipButton() const { return skipButton_; }
    // The pages made, in order.
    const std::vector<CDataView*>& pages() const { return pages_; }
    CDataView* pageAt(unsigned index) const;

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

  private:
    void createScrollView();
    // The page under the scroll view's offset, held to the pages; none without pages or width.
    std::optional<unsigned> pageAtOffset() const;

    ui::View* background_ = nullptr;
    ui::View* flatView_ = nullptr;
    ui::ScrollView* scrollView_ = nullptr;
    ui::PageControl* scrollIndicator_ = nullptr;
    ui::Button* skipButton_ = nullptr;
    std::vector<CDataView*> pages_;
    WalkthroughDataSource* dataSource_ = nullptr;
    WalkthroughDelegate* delegate_ = nullptr;
};

}  // namespace sondrift::ui
