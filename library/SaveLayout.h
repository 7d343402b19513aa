#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace sondrift::library {

// The saved-file library's views: what the storyboard's scene fixes on the phone. No
// behaviour: the screen binds the table and the row buttons.
struct SaveViews {
    ui::TableView* tableView = nullptr;
};

// Builds the views into `root` (the screen's whole view). The background is the library's
// colour, which its walkthrough takes as its theme.
SaveViews buildSaveLayout(ui::View& root);

// The four right-hand buttons of a row, left to right: trim, open in, camera roll, delete.
std::vector<std::unique_ptr<ui::Button>> buildSaveRowButtons();

}  // namespace sondrift::library
