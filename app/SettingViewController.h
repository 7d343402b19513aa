#pragma once

#include <string>
#include <vector>

#include "app/SettingsListController.h"

namespace sondrift::app {

// The settings list: help, the feedback mail, the output format, the sharing list, the terms
// of use and the about screen.
class SettingViewController : public SettingsListController {
  public:
    static constexpr const char* kScreenName = "Settings";

    // How a mail composer ended. The mail is handed to the user's own mail program, which
    // cannot tell whether the mail went out, so the hand-off ends as Saved.
    enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

    explicit SettingViewController(AppContextPtr context);
    ~SettingViewController() override;

    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // The feedback mail to the "feedbackAddress" setting, carrying the device report; without
    // the setting, the "Error" alert.
    void showEmailComposeScreen();
    // The alert for a finished mail: "Message Sent Successfully." or "Message Sending
    // Failed."; nothing for a cancelled or saved mail.
    void mailComposeController(MailComposeResult didFinishWithResult);

    ui::TableView* tableView() const { return list(); }
    const std::vector<std::string>& tableViewItems() const { return items(); }

  protected:
    std::vector<std::string> makeItems() override;
};

}  // namespace sondrift::app
