#pragma once

#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace sondrift::speech {

class Flagfold;

// Told after every choice in the drop-down.
class FlagfoldDelegate {
  public:
    virtual ~FlagfoldDelegate() = default;
    virtual void flagfoldDelegateMethod(Flagfold& sender) = 0;
};

// A drop-down list that unfolds a table of names with pictures under (or above) a button. A
// choice puts the name on the button as its title and the picture on it as a small flag, folds
// the list and tells the delegate. The view lives in the button's superview (which owns it) and
// stays there, folded, after it closes.
//
// Main thread only.
class Flagfold : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
  public:
    static constexpr double kAnimationSeconds = 0.5;
    static constexpr double kRowHeight = 40;
    static constexpr const char* kCellIdentifier = "Cell";
    static constexpr int kButtonImageSize = 25;

    // Makes the list for the button b (which must be in a superview), unfolds it to the height
    // in the direction ("down" below the button, "up" above it), adds it to b's superview and
    // answers it.
    static Flagfold* showDropDown(ui::Button& b, const double& height,
                                  std::vector<std::string> names, std::vector<ui::ImagePtr> images,
                                  const std::string& direction);
    ~Flagfold() override;

    // Folds the list back to height 0 (it stays in the superview).
    void hideDropDown(ui::Button& b);

    void setDelegate(FlagfoldDelegate* delegate) { delegate_ = delegate; }
    FlagfoldDelegate* delegate() const { return delegate_; }
    ui::Button* btnSender() const { return btnSender_; }
    const std::string& animationDirection() const { return animationDirection_; }
    ui::TableView* table() const { return table_; }
    const std::vector<std::string>& list() const { return list_; }
    const std::vector<ui::ImagePtr>& imageList() const { return imageList_; }
    ui::ImageView* imgView() const { return imgView_; }

    // The table's data source and delegate.
    int numberOfSections(ui::TableView& tableView) override;
    int numberOfRows(ui::TableView& tableView, int section) override;
    double heightForRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    void myDelegate();

  private:
    Flagfold() = default;

    ui::Button* btnSender_ = nullptr;
    std::string animationDirection_;
    ui::TableView* table_ = nullptr;
    std::vector<std::string> list_;
    std::vector<ui::ImagePtr> imageList_;
    ui::ImageView* imgView_ = nullptr;
    FlagfoldDelegate* delegate_ = nullptr;
};

}  // namespace sondrift::speech
