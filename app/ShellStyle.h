#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::app {

// The look the settings, help, sharing and about screens share (what their storyboard scenes
// fix on the phone): the dark blue of the "Settings and Info" bar behind white rows.
struct ShellStyle {
    static constexpr ui::Color kBackground = ui::Color::rgb255(0, 42, 69);

    // A list that fills the screen under the navigation bar.
    static ui::TableView* addList(ui::View& root) {
        auto* table = root.add<ui::TableView>(root.bounds());
        table->setBackgroundColor(ui::Color::clear());
        table->setSeparatorColor(ui::Color::white(1.0, 0.25));
        return table;
    }
    // Keeps a view under the navigation bar (call when the screen is about to appear).
    static void placeBelowBar(ui::ViewController& screen, ui::View& view) {
        const double top =
            screen.navigationController() ? screen.navigationController()->topLayoutHeight() : 0;
        const ui::Rect bounds = screen.view()->bounds();
        view.setFrame(ui::Rect(0, top, bounds.width(), std::max(0.0, bounds.height() - top)));
    }
};

}  // namespace sondrift::app
