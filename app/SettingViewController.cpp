/*
 * Fills the settings list from six localized keys and sends each row to a storyboard screen, the
 * web page, or a feedback mail. The mail is built by FeedbackMail and handed to the system through
 * openURL, and the outcome is then reported through mailComposeController.
 */
#include "app/SettingViewController.h"

#include "app/FeedbackMail.h"
#include "app/WebSites.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"

namespace sondrift::app {
namespace {

// The order must match the case numbers in didSelectRow: row 0 is help, row 5 is about.
constexpr const char* kRowKeys[] = {"HowToUse", "ContactUs", "AudioFormats",
                                    "LikeUs",   "TOS",       "About"};

// A single-button alert, shown at once with animation.
void showAlert(const std::string& title, const std::string& message, const std::string& button) {
    auto alert = ui::AlertController::make(title, message);
    alert->addAction(button);
    alert->show(true);
}

}  // namespace

SettingViewController::SettingViewController(AppContextPtr context)
    : SettingsListController(std::move(context), kScreenName, "Settings") {}

SettingViewController::~SettingViewController() = default;

// Called by the base class's viewDidLoad, so titles are localized when the view loads.
std::vector<std::string> SettingViewController::makeItems() {
    std::vector<std::string> items;
    for (const char* key : kRowKeys) items.push_back(core::localizedString(key));
    return items;
}

ui::TableViewCell* SettingViewController::cellForRow(ui::TableView& tableView,
                                                     const ui::IndexPath& indexPath) {
    return styledCell(tableView, indexPath);
}

void SettingViewController::didSelectRow(ui::TableView& tableView,
                                         const ui::IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    // Row 4 opens the web page at index 2 instead of a storyboard screen.
    switch (indexPath.row) {
        case 0:
            pushScreen("HowViewController");
            break;
        case 1:
            showEmailComposeScreen();
            break;
        case 2:
            pushScreen("AudioModeController");
            break;
        case 3:
            pushScreen("SharingOptionsViewController");
            break;
        case 4:
            pushWebPage(2);
            break;
        case 5:
            pushScreen("AboutViewController");
            break;
        default:
            break;
    }
}

void SettingViewController::showEmailComposeScreen() {
    auto recipient = WebSites::feedbackAddress();
    // A nullopt from mailtoURL, or a missing recipient, both lead to the error alert below.
    auto address = recipient ? FeedbackMail::mailtoURL(*recipient, FeedbackMail::kSubject,
                                                       FeedbackMail::body(
                                                           FeedbackMail::currentDevice()))
                             : std::nullopt;
    if (!address) {
        // No mail can be written without somewhere to send it.
        if (recipient) core::logLine("The feedback address is not a mail address: %s",
                                     recipient->c_str());
        showAlert("Error", "Cannot send mail, please check your mail account.", "Ok");
        return;
    }
    // The user's mail program takes the mail from here; whether it is sent is not known.
    context_->application().openURL(*address);
    // The hand-off is reported as Saved, which shows no alert.
    mailComposeController(MailComposeResult::Saved);
}

// Only Sent and Failed show an alert; their title and button text are localized, but the message
// text is not.
void SettingViewController::mailComposeController(MailComposeResult result) {
    switch (result) {
        case MailComposeResult::Sent:
            showAlert(core::localizedString("ContactUs"), "Message Sent Successfully.",
                      core::localizedString("Ok"));
            break;
        case MailComposeResult::Failed:
            showAlert(core::localizedString("ContactUs"), "Message Sending Failed.",
                      core::localizedString("Ok"));
            break;
        case MailComposeResult::Cancelled:
        case MailComposeResult::Saved:
            break;
    }
}

}  // namespace sondrift::app
