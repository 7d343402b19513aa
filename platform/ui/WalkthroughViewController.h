#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/CDWalkthroughView.h"
#include "platform/ui/CDataObject.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WalkthroughProtocols.h"
#include "platform/ui/WalktroughConfig.h"

namespace sondrift::ui {

// The walkthrough screen: presented over the screen it explains, in portrait, until "Skip".
class WalkthroughViewController : public ui::ViewController,
                                  public WalkthroughDataSource,
                                  public WalkthroughDelegate {
  public:
    // Sets the status bar to the light style.
    explicit WalkthroughViewController(std::shared_ptr<WalktroughConfig> config);
    ~WalkthroughViewController() override;

    const std::shared_ptr<WalktroughConfig>& config() const { return config_; }
    CDWalkthroughView* walkView() const { return walkView_; }

    void viewDidLoad() override;

    unsigned numberOfPagesInScrollView() override;
    const CDataObject* scrollView(CDWalkthroughView& view, unsigned wDataViewForIndex) override;
    const WalktroughConfig* configForScrollView() override;
    void scrollViewSizeHasBeenUpdated() override;
    // "Skip": the default status bar again, and the walkthrough goes.
    void backButtonClicked() override;

    bool shouldAutorotate() const override { return false; }
    ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return ui::InterfaceOrientation::Portrait;
    }

    // Shows the pages over a screen, themed with the screen's background colour: the
    // configuration, portrait, a cross-dissolving presentation and, once it is on screen, the
    // light status bar.
    static void buildAndShowIntro(ui::ViewController& from, std::vector<CDataObject> pages);
    // The one-time rule: when the flag is NO it is set to YES (and synchronised) before the
    // walkthrough shows. Answers whether it was shown.
    static bool showOnce(ui::ViewController& from, const std::string& flag,
                         std::vector<CDataObject> pages);

  private:
    std::shared_ptr<WalktroughConfig> config_;
    CDWalkthroughView* walkView_ = nullptr;
};

}  // namespace sondrift::ui
