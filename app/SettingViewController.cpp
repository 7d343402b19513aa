#include "app/SettingViewController.h"

#include "app/FeedbackMail.h"
#include "app/MainStoryboard.h"
#include "app/SettingCell.h"
#include "app/ShellStyle.h"
#include "app/WebPageViewController.h"
#include "app/WebSites.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/services/Analytics.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace sondrift::app {
namespace {

constexpr const char* kRowKeys[] = {"HowToUse", "ContactUs", "AudioFormats",
                                    "LikeUs",   "TOS",       "About"};

void showAlert(const std::string& title, const std::string& message, const std::string& button) {
    auto alert = ui::AlertController::make(title, message);
    alert->addAction(button);
    alert->show(true);
}

}  // namespace

SettingViewController::SettingViewController() = default;

SettingViewController::~SettingViewController() {
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void SettingViewController::loadView() {
    auto root = std::make_unique<ui::View>(ui::Window::main().bounds());
    root->setBackgroundColor(ShellStyle::kBackground);
    tableView_ = ShellStyle::addList(*root);
    tableView_->setRowHeight(SettingCell::kRowHeight);
    tableView_->registerCell<SettingCell>(SettingCell::kReuseIdentifier);
    setView(std::move(root));
    setTitle(core::localizedString("Settings"));
}

void SettingViewController::viewDidLoad() {
    services::Analytics::shared().screen(kScreenName);
    tableViewItems_.clear();
    for (const char* key : kRowKeys) tableViewItems_.push_back(core::localizedString(key));
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->reloadData();
}

void SettingViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    ShellStyle::placeBelowBar(*this, *tableView_);
}

void SettingViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    services::Analytics::shared().screen(kScreenName);
}

int SettingViewController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(tableViewItems_.size());
}

ui::TableViewCell* SettingViewController::cellForRow(ui::TableView& tableView,
                                                     const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell(SettingCell::kReuseIdentifier);
    cell->textLabel()->setText(tableViewItems_[static_cast<size_t>(indexPath.row)]);
    if (auto* styled = dynamic_cast<ui::Label*>(
            cell->contentView()->viewWithTag(SettingCell::kLabelTag))) {
        cell->textLabel()->setFont(styled->font());
        cell->textLabel()->setTextColor(styled->textColor());
    }
    return cell;
}

void SettingViewController::didSelectRow(ui::TableView& tableView,
                                         const ui::IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    switch (indexPath.row) {
        case 0:
            push("HowViewController");
            break;
        case 1:
            showEmailComposeScreen();
            break;
        case 2:
            push("AudioModeController");
            break;
        case 3:
            push("SharingOptionsViewController");
            break;
        case 4: {
            auto page = MainStoryboard::storyboard().instantiate<WebPageViewController>(
                "WebPageViewController");
            if (!page) return;
            page->setSelectedIndex(2);
            if (auto* navigation = navigationController()) navigation->pushViewController(page, true);
            break;
        }
        case 5:
            push("AboutViewController");
            break;
        default:
            break;
    }
}

void SettingViewController::push(const std::string& identifier) {
    auto screen = MainStoryboard::storyboard().instantiateViewController(identifier);
    if (!screen) return;
    if (auto* navigation = navigationController()) navigation->pushViewController(screen, true);
}

void SettingViewController::showEmailComposeScreen() {
    auto recipient = WebSites::feedbackAddress();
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
    ui::Application::shared().openURL(*address);
    mailComposeController(MailComposeResult::Saved);
}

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

bool SettingViewController::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned SettingViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

}  // namespace sondrift::app
