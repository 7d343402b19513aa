#pragma once

namespace sondrift::ui {

class CDataObject;
class CDWalkthroughView;
class WalktroughConfig;

// What the paged walkthrough view asks its screen: the number of pages.
class WalkthroughDataSource {
  public:
    virtual ~WalkthroughDataSource() = default;
    virtual unsigned numberOfPagesInScrollView() = 0;
};

// What the paged walkthrough view asks and tells its screen: the page records, the
// configuration, the Skip button's press and (optionally) that the pages have been laid out.
class WalkthroughDelegate {
  public:
    virtual ~WalkthroughDelegate() = default;
    // The record of a page; none when there is no such page.
    virtual const CDataObject* scrollView(CDWalkthroughView& view, unsigned wDataViewForIndex) = 0;
    virtual const WalktroughConfig* configForScrollView() = 0;
    virtual void backButtonClicked() = 0;
    virtual void scrollViewSizeHasBeenUpdated() {}
};

}  // namespace sondrift::ui
