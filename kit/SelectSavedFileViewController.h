#pragma once

#include <memory>
#include <vector>

#include "app/AppContext.h"
#include "kit/File.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::kit {

// The answer of the saved-file picker: the file the user chose.
class SelectFileDelegate {
  public:
    virtual ~SelectFileDelegate() = default;
    virtual void didSelectFile(const File& file) = 0;
};

// The saved-file picker that other screens push to let the user choose one saved file as
// their input: every regular file of the documents folder (the share sheet's file too), newest
// first, listed once when the view loads. A choice goes to the delegate, then the picker pops
// itself; with `minLenght` set, files shorter than 30 seconds are refused with an error.
// Cancel pops it without telling the delegate. It keeps no state between uses.
//
// Main thread only.
class SelectSavedFileViewController : public ui::ViewController,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate {
  public:
    static constexpr const char* kIdentifier = "SelectSavedFileViewController";
    static constexpr double kMinimumSeconds = 30.0;
    static constexpr const char* kTooShortText =
        "File duration cannot be less than 30 seconds to create ringtones. Please choose another "
        "file";

    explicit SelectSavedFileViewController(app::AppContextPtr context);
    ~SelectSavedFileViewController() override;

    // Not owned: the caller, which lies below the picker on the navigation stack, outlives it.
    // Without a delegate a tapped row is not taken.
    void setDelegate(SelectFileDelegate* delegate) { delegate_ = delegate; }
    // A delegate the picker keeps for as long as it lives (a listener made for this picker).
    void setDelegate(std::shared_ptr<SelectFileDelegate> delegate) {
        ownedDelegate_ = std::move(delegate);
        delegate_ = ownedDelegate_.get();
    }
    SelectFileDelegate* delegate() const { return delegate_; }
    // Set before the push: refuse files shorter than 30 seconds.
    void setMinLenght(bool minLenght) { minLenght_ = minLenght; }
    bool minLenght() const { return minLenght_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    // Leaves without a choice.
    void cancelButtonTapped();

    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    double heightForRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::vector<std::shared_ptr<File>>& files() const { return files_; }
    ui::TableView* filesTableView() const { return filesTableView_; }
    const ui::BarButtonItemPtr& cancelButton() const { return cancelButton_; }

  private:
    void loadFiles();

    std::vector<std::shared_ptr<File>> files_;
    SelectFileDelegate* delegate_ = nullptr;
    std::shared_ptr<SelectFileDelegate> ownedDelegate_;
    bool minLenght_ = false;
    ui::TableView* filesTableView_ = nullptr;
    ui::BarButtonItemPtr cancelButton_;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::kit
