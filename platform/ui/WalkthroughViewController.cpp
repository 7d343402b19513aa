/*
 * A screen that shows a paged CDWalkthroughView and acts as its data source and delegate. It
 * creates that view during viewDidLoad. Page count and page records come from the configuration's
 * dataObjects, and the Skip press dismisses the screen. The static helpers build a configuration
 * themed from the presenting screen and present the walkthrough with a cross-dissolve. showOnce
 * does this only while a user-defaults flag is unset. The status bar is switched to light content
 * when the screen is created and again after presentation, and back to default on Skip.
 */
#include "platform/ui/WalkthroughViewController.h"

#include "platform/core/UserDefaults.h"
#include "platform/ui/Application.h"

namespace sondrift::ui {

WalkthroughViewController::WalkthroughViewController(std::shared_ptr<WalktroughConfig> config)
    : config_(config ? std::move(config) : std::make_shared<WalktroughConfig>()) {
    ui::Application::shared().setStatusBarStyle(ui::Application::StatusBarStyle::LightContent);
}

WalkthroughViewController::~WalkthroughViewController() {
    // The walkthrough view is owned by the root view, not by this controller, so its pointers back
    // to this controller are cleared before this controller is gone.
    if (walkView_) {
        walkView_->setDataSource(nullptr);
        walkView_->setDelegate(nullptr);
    }
}

void WalkthroughViewController::viewDidLoad() {
    // View loading is still in progress here, so view() returns the view that loadView set instead
    // of loading again.
    auto walk = std::make_unique<CDWalkthroughView>(view()->bounds());
    walk->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    walk->setDataSource(this);
    walk->setDelegate(this);
    walkView_ = walk.get();
    // The pages are built after the data source and delegate are set, while walkView_ still points
    // at the view whose ownership moves to the root view on the next line.
    walkView_->createViews();
    view()->addSubview(std::move(walk));
}

unsigned WalkthroughViewController::numberOfPagesInScrollView() {
    return static_cast<unsigned>(config_->dataObjects().size());
}

const CDataObject* WalkthroughViewController::scrollView(CDWalkthroughView&, unsigned index) {
    const auto& pages = config_->dataObjects();
    // An out-of-range index gives null. The returned pointer points into the configuration's
    // vector.
    return index < pages.size() ? &pages[index] : nullptr;
}

const WalktroughConfig* WalkthroughViewController::configForScrollView() {
    return config_.get();
}

void WalkthroughViewController::scrollViewSizeHasBeenUpdated() {
    auto* scroll = walkView_->scrollView();
    scroll->setBounces(true);
    scroll->setShowsHorizontalScrollIndicator(false);
    scroll->setShowsVerticalScrollIndicator(false);
    scroll->setPagingEnabled(true);
}

void WalkthroughViewController::backButtonClicked() {
    ui::Application::shared().setStatusBarStyle(ui::Application::StatusBarStyle::Default, true);
    // This screen presents nothing, so dismiss removes the screen itself.
    dismiss(true);
}

void WalkthroughViewController::buildAndShowIntro(ui::ViewController& from,
                                                  std::vector<CDataObject> pages) {
    auto config = std::make_shared<WalktroughConfig>();
    // A screen without a background colour themes its walkthrough black, as its six digits
    // would read back.
    config->setFlatStyleWithThemeColor(from.view()->backgroundColor().value_or(ui::Color::black()),
                                       std::move(pages), 0);
    // Portrait is forced before presenting.
    ui::Application::shared().setDeviceOrientation(ui::InterfaceOrientation::Portrait);
    auto walkthrough = std::make_shared<WalkthroughViewController>(std::move(config));
    walkthrough->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    from.presentViewController(walkthrough, true, [] {
        ui::Application::shared().setStatusBarStyle(ui::Application::StatusBarStyle::LightContent);
    });
}

bool WalkthroughViewController::showOnce(ui::ViewController& from, const std::string& flag,
                                         std::vector<CDataObject> pages) {
    auto& defaults = core::UserDefaults::standard();
    // A set flag means the walkthrough has already been shown: the call returns false and nothing
    // is presented.
    if (defaults.boolForKey(flag)) return false;
    // Written before the walkthrough shows, so it never shows twice, even when the process
    // ends while it is on screen.
    defaults.setBool(flag, true);
    defaults.synchronize();
    buildAndShowIntro(from, std::move(pages));
    return true;
}

}  // namespace sondrift::ui
