/*
 * Builds and drives a paged walkthrough. The constructor adds a background view, a scroll view, a
 * page control and a Skip button. createViews then asks the data source for a page count and the
 * delegate for each page's record, and places one CDataView per record side by side.
 * updateScrollView lays out the fixed pieces, swaps in a fresh flat background and sets the
 * content width to the page count times the view width. While the user scrolls, the scroll-view
 * callbacks map the offset to a page, reset the page being left and move the page control once
 * scrolling settles.
 */
#include "platform/ui/CDWalkthroughView.h"

#include <cmath>

#include "platform/ui/CoDesignHelper.h"
#include "platform/ui/WalkthroughDefinitions.h"
#include "platform/ui/WalktroughConfig.h"

namespace sondrift::ui {

CDWalkthroughView::CDWalkthroughView(const ui::Rect& frame) : ui::View(frame) {
    createScrollView();
}

CDWalkthroughView::~CDWalkthroughView() {
    // Clears the scroll view's delegate pointer so no callback can reach this object after it is
    // destroyed.
    if (scrollView_) scrollView_->setDelegate(nullptr);
}

void CDWalkthroughView::createScrollView() {
    // Added first, so it lies below the scroll view, page control and button added after it;
    // updateScrollView fills it with the flat theme view.
    background_ = add<ui::View>(bounds());

    scrollView_ = add<ui::ScrollView>(bounds());
    scrollView_->setBackgroundColor(ui::Color::clear());
    scrollView_->setDelegate(this);
    scrollView_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth |
                                     ui::Autoresizing::FlexibleHeight);

    // Starts with an empty frame; updateScrollView gives it its place near the bottom.
    scrollIndicator_ = add<ui::PageControl>(ui::Rect());
    scrollIndicator_->setCurrentPage(0);
    scrollIndicator_->setCurrentPageIndicatorTintColor(
        WalkthroughDefinitions::indicatorActiveColor());
    scrollIndicator_->setPageIndicatorTintColor(WalkthroughDefinitions::indicatorInactiveColor());

    skipButton_ = add<ui::Button>(ui::Button::Type::Custom);
    skipButton_->setBackgroundColor(ui::Color::clear());
    skipButton_->setTitleColor(WalkthroughDefinitions::textColor(), ui::Button::State::Normal);
    skipButton_->setTitleFont(WalkthroughDefinitions::skipButtonTitleFont());
    // The Skip tap is forwarded as the delegate's backButtonClicked; with no delegate set, a tap
    // does nothing.
    skipButton_->onTap = [this] {
        if (delegate_) delegate_->backButtonClicked();
    };
}

const WalktroughConfig* CDWalkthroughView::config() const {
    // Null until a delegate is set, so callers fall back to defaults: screen type 0, or the
    // definitions' theme colour.
    return delegate_ ? delegate_->configForScrollView() : nullptr;
}

void CDWalkthroughView::createViews() {
    // Removes the previous pages first, so calling createViews again does not stack duplicate
    // pages.
    for (auto* page : pages_) page->removeFromSuperview();
    pages_.clear();
    // Without a data source there are no pages, and the content width becomes 0.
    const unsigned count = dataSource_ ? dataSource_->numberOfPagesInScrollView() : 0;
    const auto* configuration = config();
    const std::int32_t screenType = configuration ? configuration->screenType() : 0;
    double x = 0;
    for (unsigned i = 0; i < count; ++i) {
        // A count without page records makes no pages for the missing records.
        const CDataObject* record = delegate_ ? delegate_->scrollView(*this, i) : nullptr;
        if (!record) break;
        auto page = std::make_unique<CDataView>(bounds(), *record, screenType);
        // Tags run 100, 101, …, so the third page is found as tag 102.
        page->setTag(kPageTagBase + static_cast<int>(i));
        // Each page is one view-width wide at x = i × width; on a 320-point view the third page
        // starts at 640.
        page->setFrame(ui::Rect(x, 0, bounds().width(), bounds().height()));
        x += page->frame().width();
        // The scroll view takes ownership of the page; pages_ keeps only the raw pointer for
        // lookups.
        pages_.push_back(scrollView_->addSubview(std::move(page)));
    }
    scrollIndicator_->setCurrentPage(0);
    updateScrollView();
}

void CDWalkthroughView::updateScrollView() {
    const double width = bounds().width();
    const double height = bounds().height();

    // The old flat view is removed before a new one is added, so repeated layouts leave a single
    // background.
    if (flatView_) flatView_->removeFromSuperview();
    const auto* configuration = config();
    auto flat = CoDesignHelper::getFlatViewWithColor(
        configuration ? configuration->themeColor() : WalkthroughDefinitions::themeColor());
    flat->setFrame(background_->bounds());
    flatView_ = background_->addSubview(std::move(flat));

    // A 160×8 indicator, centred, 100 points above the bottom; on a 320×568 view its frame is (80,
    // 468, 160, 8).
    scrollIndicator_->setFrame(ui::Rect((width - 160) * 0.5, height - 100, 160, 8));

    skipButton_->setTitle(WalkthroughDefinitions::skipButtonTitle(), ui::Button::State::Normal);
    const double skipWidth = WalkthroughDefinitions::skipButtonTitleWidth();
    // Centred and 35 points tall, 65 points above the bottom; its width comes from the
    // definitions, not from measuring the title.
    skipButton_->setFrame(ui::Rect((width - skipWidth) * 0.5, height - 65, skipWidth, 35));
    skipButton_->setCornerRadius(9);
    skipButton_->setBorderColor(ui::Color::whiteColor());
    skipButton_->setBorderWidth(1);

    const auto pageCount = static_cast<int>(pages_.size());
    scrollIndicator_->setNumberOfPages(pageCount);
    // The width is pages × view width: 3 pages on a 320-point view give 960.
    scrollView_->setContentSize(ui::Size{pageCount * width, 0});

    if (delegate_) delegate_->scrollViewSizeHasBeenUpdated();
}

CDataView* CDWalkthroughView::pageAt(unsigned index) const {
    return index < pages_.size() ? pages_[index] : nullptr;
}

std::optional<unsigned> CDWalkthroughView::pageAtOffset() const {
    const double width = scrollView_->bounds().width();
    if (pages_.empty() || !(width > 0)) return std::nullopt;
    // An offset of 500 on 320-point pages floors to page 1; a negative bounce offset fails page >
    // 0 and gives page 0.
    double page = std::floor(scrollView_->contentOffset().x / width);
    if (!(page > 0)) return 0u;
    // Held to the last page, so scrolling past the end still names a real page.
    return static_cast<unsigned>(std::min<double>(page, pages_.size() - 1));
}

void CDWalkthroughView::scrollViewDidScroll(ui::ScrollView&) {
    auto page = pageAtOffset();
    if (!page) return;
    const int current = scrollIndicator_->currentPage();
    // When the offset reaches a different page than the one the indicator shows, the page being
    // left gets its label colours reset. The indicator itself only moves when deceleration ends.
    if (current >= 0 && static_cast<unsigned>(current) != *page) {
        if (auto* shown = pageAt(static_cast<unsigned>(current))) shown->resetView();
    }
}

void CDWalkthroughView::scrollViewDidEndDecelerating(ui::ScrollView&) {
    auto page = pageAtOffset();
    if (!page) return;
    // Once scrolling settles, the indicator follows the offset and the arriving page is reset too.
    scrollIndicator_->setCurrentPage(static_cast<int>(*page));
    if (auto* shown = pageAt(*page)) shown->resetView();
}

}  // namespace sondrift::ui
