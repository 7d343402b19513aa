/*
 * Builds the shared list screen in code. loadView lays out a 64-point title bar, with a localized
 * title and a back button, over a table. viewDidLoad then registers the one cell form and makes
 * the screen the table's data source and delegate. The look chosen at construction colours the
 * table and its cells, and subclasses supply the rows.
 */
#include "kit/ListScreen.h"

#include "platform/core/Localized.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace sondrift::kit {

ListScreen::ListScreen(app::AppContextPtr context, std::string titleKey, Look look)
    : context_(std::move(context)), titleKey_(std::move(titleKey)), look_(look) {}

// Clears the table's pointers back to this screen; table_ stays null if the view was never loaded.
ListScreen::~ListScreen() {
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

void ListScreen::loadView() {
    const ui::Rect bounds = context_->window().bounds();
    auto root = std::make_unique<ui::View>(bounds);
    root->setBackgroundColor(kBackground);

    // Insets of 80 on each side keep the title clear of the 72-wide back button at x 8, so a
    // 320-wide window gives a 160-wide title.
    auto* title = root->add<ui::Label>(ui::Rect(80, 20, bounds.width() - 160, kBarHeight - 20));
    title->setText(core::localizedString(titleKey_));
    title->setTextColor(ui::Color::whiteColor());
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setFont(ui::Font::boldSystem(17));
    backButton_ = root->add<ui::Button>(ui::Rect(8, 20, 72, kBarHeight - 20));
    backButton_->setTitle(core::localizedString("Back"));
    backButton_->setTitleColor(ui::Color::whiteColor());
    backButton_->onTap = [this] { back(); };

    table_ = root->add<ui::TableView>(
        ui::Rect(0, kBarHeight, bounds.width(), bounds.height() - kBarHeight));
    if (look_ == Look::Panel) table_->setBackgroundColor(kBackground);
    setView(std::move(root));
}

void ListScreen::viewDidLoad() {
    const Look look = look_;
    // The look is copied into the factory, so cells made later need nothing from the screen.
    table_->registerCell(kCellIdentifier, [look](const std::string& identifier) {
        auto cell =
            std::make_unique<ui::TableViewCell>(ui::TableViewCell::Style::Default, identifier);
        if (look == Look::Panel) {
            cell->textLabel()->setNumberOfLines(0);
            cell->textLabel()->setTextColor(ui::Color::whiteColor());
            cell->contentView()->setBackgroundColor(kPanelColor);
            cell->setSelectionStyle(ui::TableViewCell::SelectionStyle::None);
        }
        return cell;
    });
    if (look_ == Look::Panel) table_->setRowHeight(kPanelRowHeight);
    table_->setDataSource(this);
    table_->setDelegate(this);
}

bool ListScreen::shouldAutorotate() const {
    return ui::isLandscape(interfaceOrientation());
}

unsigned ListScreen::supportedInterfaceOrientations() const {
    return ui::OrientationMask::Portrait | ui::OrientationMask::PortraitUpsideDown;
}

void ListScreen::back() {
    // A presented screen is dismissed by its presenter; otherwise the screen dismisses itself.
    if (auto* presenting = presentingViewController())
        presenting->dismiss(true);
    else
        dismiss(true);
}

int ListScreen::numberOfSections(ui::TableView&) {
    return 1;
}

}  // namespace sondrift::kit
