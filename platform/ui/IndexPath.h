#pragma once

#include <compare>

namespace sondrift::ui {

// A row (tables) or an item (collections) in a section.
struct IndexPath {
    int section = 0;
    int row = 0;

    static IndexPath forRow(int row, int section = 0) { return {section, row}; }
    static IndexPath forItem(int item, int section = 0) { return {section, item}; }
    int item() const { return row; }
    auto operator<=>(const IndexPath&) const = default;
};

}  // namespace sondrift::ui
