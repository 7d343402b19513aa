/*
 * Builds the saved-file library's views in code: a white table filling the root over the library's
 * colour, with fixed-height SaveCell rows, and the four swipe buttons each row shows.
 */
#include "library/SaveLayout.h"

#include "kit/SaveCell.h"
#include "platform/ui/Image.h"

namespace sondrift::library {
namespace {

const ui::Color kBackground = ui::Color::rgb255(196, 75, 1);
constexpr double kSwipeButtonWidth = 64;

// Each swipe button is 64 wide and exactly one row tall, showing the named image over the given
// background.
std::unique_ptr<ui::Button> swipeButton(const char* image, const ui::Color& background) {
    auto button =
        std::make_unique<ui::Button>(ui::Rect(0, 0, kSwipeButtonWidth, kit::SaveCell::kHeight));
    button->setImage(ui::Image::named(image));
    button->setBackgroundColor(background);
    return button;
}

}  // namespace

SaveViews buildSaveLayout(ui::View& root) {
    SaveViews views;
    root.setBackgroundColor(kBackground);
    // The table gets the root's bounds as they are at build time.
    auto* table = root.add<ui::TableView>(root.bounds());
    table->setBackgroundColor(ui::Color::whiteColor());
    table->setRowHeight(kit::SaveCell::kHeight);
    table->registerCell<kit::SaveCell>(kit::SaveCell::kReuseIdentifier);
    views.tableView = table;
    return views;
}

std::vector<std::unique_ptr<ui::Button>> buildSaveRowButtons() {
    std::vector<std::unique_ptr<ui::Button>> buttons;
    buttons.push_back(swipeButton("save_trim", ui::Color::clear()));
    buttons.push_back(swipeButton("save_share", ui::Color::clear()));
    // Only the camera button has an opaque black background; the other three are clear.
    buttons.push_back(swipeButton("save_camera", ui::Color::black()));
    buttons.push_back(swipeButton("save_delete", ui::Color::clear()));
    return buttons;
}

}  // namespace sondrift::library
