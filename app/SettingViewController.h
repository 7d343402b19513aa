#pragma once

#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::app {

// The settings list: help, the feedback mail, the output format, the sharing list, the terms
// of use and the about screen.
class SettingViewController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
  public:
    static constexpr const char* kScreenName = "Settings";

    // How a mail composer ended. The mail is handed to the user's own mail program, which
    // cannot tell whether the mail went out, so the hand-off ends as Saved.
    enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

    SettingViewController();
    ~SettingViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // The feedback mail to the "feedbackAddress" setting, carrying the device report; without
    // the setting, the "Error" alert.
    void showEmailComposeScreen();
    // The alert for a finished mail: "Message Sent Successfully." or "Message Sending
    // Failed."; nothing for a cancelled or saved mail.
    void mailComposeController(MailComposeResult didFinishWithResult);

    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    ui::TableView* tableView() const { return tableView_; }
    const std::vector<std::string>& tableViewItems() const { return tableViewItems_; }

  private:
    void push(const std::string& identifier);

    ui::TableView* tableView_ = nullptr;
    std::vector<std::string> tableViewItems_;
};

}  // namespace sondrift::app
