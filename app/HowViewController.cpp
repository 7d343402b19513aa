/*
 * Lists six help rows, each with a disclosure indicator and its text localized from kRowKeys. A
 * tap deselects the row and then pushes one of two web pages or replays one of four walkthroughs
 * through WalkthroughViewController. The rows come from their own prototype, a SettingCell whose
 * text label is hidden. cellForRow gives the hidden text label the tagged label's font, colour and
 * text, so the two stay alike.
 */
#include "app/HowViewController.h"

#include "app/SettingCell.h"
#include "platform/ui/WalkthroughPages.h"
#include "platform/ui/WalkthroughViewController.h"
#include "platform/core/Localized.h"

namespace sondrift::app {
namespace {

// The order matches didSelectRow's cases: rows 0 and 1 open web pages and rows 2 to 5 replay
// walkthroughs. numberOfRows' 6 is this array's length.
constexpr const char* kRowKeys[] = {"KB",
                                    "Video",
                                    "Intro",
                                    "MainTutorialTitle3",
                                    "MainTutorialTitle5",
                                    "SavedFilesTutorialTitle"};

// The help list's prototype: the row's text shows in the tag-1 label; the cell's text label,
// which gets the same text and look, stays out of sight so the text is not drawn twice.
std::unique_ptr<ui::TableViewCell> makeHelpCell(const std::string& identifier) {
    auto cell = std::make_unique<SettingCell>(identifier);
    cell->textLabel()->setHidden(true);
    cell->setAccessoryType(ui::TableViewCell::Accessory::DisclosureIndicator);
    return cell;
}

}  // namespace

HowViewController::HowViewController(AppContextPtr context)
    : SettingsListController(std::move(context), kScreenName, "HowToUse") {}

HowViewController::~HowViewController() = default;

void HowViewController::registerCells(ui::TableView& list) {
    // Cells dequeued under kCellIdentifier are then built by makeHelpCell rather than by the base
    // list's prototype.
    list.registerCell(kCellIdentifier, makeHelpCell);
}

int HowViewController::numberOfRows(ui::TableView&, int) {
    return 6;
}

ui::TableViewCell* HowViewController::cellForRow(ui::TableView& tableView,
                                                 const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell(kCellIdentifier);
    auto* styled =
        dynamic_cast<ui::Label*>(cell->contentView()->viewWithTag(SettingCell::kLabelTag));
    const std::string text = core::localizedString(kRowKeys[indexPath.row]);
    if (styled) {
        cell->textLabel()->setFont(styled->font());
        cell->textLabel()->setTextColor(styled->textColor());
        styled->setText(text);
        // The text is read back from the styled label, so both labels hold the same string.
        cell->textLabel()->setText(styled->text());
    } else {
        cell->textLabel()->setText(text);
    }
    return cell;
}

void HowViewController::didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    // Deselecting first, with animation, keeps the row from staying highlighted when this screen
    // comes back.
    tableView.deselectRow(indexPath, true);
    switch (indexPath.row) {
        case 0:
            pushWebPage(0);
            break;
        case 1:
            pushWebPage(1);
            break;
        case 2:
            buildAndShowMainTutorial();
            break;
        case 3:
            buildAndShowChimecraftTutorial();
            break;
        case 4:
            buildAndShowVoiceChangerTutorial();
            break;
        case 5:
            buildAndShowSaveTutorial();
            break;
        // Rows past 5 do nothing.
        default:
            break;
    }
}

void HowViewController::buildAndShowMainTutorial() {
    // This screen presents each replay; the four methods differ only in the set of pages.
    ui::WalkthroughViewController::buildAndShowIntro(*this, ui::WalkthroughPages::mainMenu());
}

void HowViewController::buildAndShowChimecraftTutorial() {
    ui::WalkthroughViewController::buildAndShowIntro(*this, ui::WalkthroughPages::chimecraft());
}

void HowViewController::buildAndShowVoiceChangerTutorial() {
    ui::WalkthroughViewController::buildAndShowIntro(*this, ui::WalkthroughPages::helpVoiceChanger());
}

void HowViewController::buildAndShowSaveTutorial() {
    ui::WalkthroughViewController::buildAndShowIntro(*this, ui::WalkthroughPages::savedFiles());
}

}  // namespace sondrift::app
