/*
 * Lays out a list of sections by asking the data source and delegate for counts, heights and
 * headers, and stores each row's y and height per section. The ItemView base uses those frames to
 * make and recycle cells near the visible part. As each cell is displayed, the table adds or
 * removes its own swipe "Delete" button for that row. Row edits and most setting changes reload
 * the whole table.
 */
#include "platform/ui/TableView.h"

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"

namespace sondrift::ui {

TableView::TableView(const Rect& frame, Style style) : ItemView(frame), style_(style) {
    setBackgroundColor(style == Style::Grouped ? Color::rgb255(239, 239, 244)
                                               : Color::whiteColor());
    setClipsToBounds(true);
}

TableView::~TableView() = default;

int TableView::numberOfRows(int section) const {
    // Out-of-range sections count as empty instead of indexing sections_; rectForRow relies on
    // this for its range check.
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[section].rowY.size());
}

void TableView::layoutItems() {
    // Header views from the last layout are taken out before sections_ is cleared, since every
    // layout makes new ones.
    for (auto& section : sections_) {
        if (section.headerView) section.headerView->removeFromSuperview();
    }
    sections_.clear();
    double width = frame().width();
    // Rows start below the table header view; the header keeps its own height, and only its origin
    // and width are set.
    double y = header_ ? header_->frame().height() : 0;
    if (header_) header_->setFrame(Rect(0, 0, width, header_->frame().height()));
    // A negative section count is treated as none.
    int count = dataSource_ ? std::max(0, dataSource_->numberOfSections(*this)) : 0;
    for (int s = 0; s < count; ++s) {
        Section section;
        std::unique_ptr<View> headerView =
            tableDelegate_ ? tableDelegate_->viewForHeader(*this, s) : nullptr;
        // dataSource_ is non-null here, since without one count is 0 and the loop never runs.
        std::string title = dataSource_->titleForHeader(*this, s);
        // A title gives a default label header only when the delegate gave no view; the leading
        // spaces indent the text.
        if (!headerView && !title.empty()) {
            auto label = std::make_unique<Label>(Rect(), "  " + title);
            label->setFont(Font::boldSystem(14));
            label->setBackgroundColor(Color::white(0.93));
            headerView = std::move(label);
        }
        double headerHeight = tableDelegate_ ? tableDelegate_->heightForHeader(*this, s) : -1;
        // A delegate height below 0 falls back to sectionHeaderHeight when there is a header view,
        // else to 0: with a title and no delegate answer the header is 28 high, and with neither
        // view nor title it is 0.
        if (headerHeight < 0) headerHeight = headerView ? headerHeight_ : 0;
        section.headerY = y;
        section.headerHeight = headerHeight;
        // A header of height 0 is not added, and its view is destroyed at the end of the
        // iteration.
        if (headerView && headerHeight > 0) {
            headerView->setFrame(Rect(0, y, width, headerHeight));
            section.headerView = addSubview(std::move(headerView));
        }
        y += headerHeight;
        int rows = std::max(0, dataSource_->numberOfRows(*this, s));
        for (int r = 0; r < rows; ++r) {
            double h = tableDelegate_ ? tableDelegate_->heightForRow(*this, IndexPath{s, r}) : -1;
            // With no delegate, or a negative answer, rows get rowHeight: three rows of 44 under a
            // 28 header starting at y 0 get rowY 28, 72 and 116.
            if (h < 0) h = rowHeight_;
            section.rowY.push_back(y);
            section.rowHeight.push_back(h);
            y += h;
        }
        sections_.push_back(std::move(section));
    }
    if (footer_) {
        footer_->setFrame(Rect(0, y, width, footer_->frame().height()));
        y += footer_->frame().height();
    }
    // The content height ends at the footer's bottom, or else at the last row's; the width follows
    // the table.
    setContentSize(Size{width, y});
}

Rect TableView::cellFrame(const IndexPath& ip) const {
    // Indexes sections_ without checks; rectForRow checks the range before calling it.
    return Rect(0, sections_[ip.section].rowY[ip.row], frame().width(),
                sections_[ip.section].rowHeight[ip.row]);
}

bool TableView::isNearVisiblePart(const IndexPath& ip, const Rect& visible) const {
    // A screen's height above and below the visible part.
    double top = visible.y() - visible.height();
    // Visible y 500 and height 600 give a band from -100 to 1700; a row counts if any part of it
    // lies inside.
    double bottom = visible.y() + 2 * visible.height();
    double y = sections_[ip.section].rowY[ip.row];
    return y + sections_[ip.section].rowHeight[ip.row] > top && y < bottom;
}

void TableView::updateDeleteButton(TableViewCell& cell, const IndexPath& indexPath) {
    const bool editable = dataSource_ && dataSource_->canEditRow(*this, indexPath);
    if (!editable) {
        // Only a Delete button the table added itself is removed; buttons set by the cell's owner
        // stay.
        if (cell.tableDeleteButton_) {
            cell.setRightButtons({});
            cell.onRightButtonTapped = nullptr;
            cell.tableDeleteButton_ = false;
        }
        return;
    }
    // A cell with swipe buttons of its own keeps them.
    if (cell.tableDeleteButton_ || !cell.rightButtons().empty()) return;
    auto button = std::make_unique<Button>();
    button->setTitle("Delete");
    button->setTitleColor(Color::whiteColor());
    button->setBackgroundColor(Color::rgb255(255, 59, 48));
    std::vector<std::unique_ptr<Button>> buttons;
    buttons.push_back(std::move(button));
    cell.setRightButtons(std::move(buttons));
    cell.tableDeleteButton_ = true;
    TableViewCell* target = &cell;
    cell.onRightButtonTapped = [this, target](size_t) {
        // The row is looked up at the tap: the cell may have moved to another row since.
        if (auto indexPath = target->indexPath(); indexPath && dataSource_) {
            target->hideSwipe();
            dataSource_->commitDeleteRow(*this, *indexPath);
        }
        // False tells the cell's button handler not to hide again: the swipe was closed before the
        // data source ran, and commitDeleteRow may reload the table.
        return false;
    };
}

bool TableView::needsLayoutAfterResize(Size oldSize) const {
    // A change of height alone keeps the stored row positions, since no row frame depends on the
    // table's height.
    return oldSize.width != frame().width();
}

TableViewCell* TableView::cellFromDataSource(const IndexPath& indexPath) {
    return dataSource_->cellForRow(*this, indexPath);
}

void TableView::willDisplay(TableViewCell& cell, const IndexPath& indexPath) {
    // The delete button is settled before the delegate sees the cell, so willDisplayCell gets the
    // cell with its final right buttons.
    updateDeleteButton(cell, indexPath);
    if (tableDelegate_) tableDelegate_->willDisplayCell(*this, cell, indexPath);
}

void TableView::didSelect(const IndexPath& indexPath) {
    if (tableDelegate_) tableDelegate_->didSelectRow(*this, indexPath);
}

void TableView::didDeselect(const IndexPath& indexPath) {
    if (tableDelegate_) tableDelegate_->didDeselectRow(*this, indexPath);
}

std::unique_ptr<TableViewCell> TableView::makePlainCell(const std::string& identifier) {
    return std::make_unique<TableViewCell>(TableViewCell::Style::Default, identifier);
}

void TableView::prepareCellForReuse(TableViewCell& cell) {
    // An open swipe is closed before the cell returns to the pool, so the next row does not start
    // with revealed buttons.
    cell.hideSwipe();
    cell.prepareForReuse();
}

void TableView::reportMissingCell(const IndexPath& ip) {
    core::logLine("Table row %d of section %d has no cell from dequeueReusableCell", ip.row,
                  ip.section);
}

void TableView::deleteRows(const std::vector<IndexPath>&) {
    // The index paths are not used; any change reloads every section.
    reloadData();
}

void TableView::insertRows(const std::vector<IndexPath>&) {
    reloadData();
}

Rect TableView::rectForRow(const IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 ||
        ip.row >= numberOfRows(ip.section)) {
        return Rect();
    }
    return cellFrame(ip);
}

void TableView::scrollToRow(const IndexPath& indexPath, bool animated) {
    Rect row = rectForRow(indexPath);
    if (row.isEmpty()) return;
    // Clamped to the largest offset, so a row near the end scrolls as far as it can without
    // passing the content's end.
    double y = std::min(row.y(), maximumContentOffset().y);
    setContentOffset({contentOffset().x, y}, animated);
}

void TableView::selectRow(const IndexPath& indexPath, bool) {
    // The animated flag is ignored.
    selectItemAt(indexPath);
}

void TableView::deselectRow(const IndexPath& indexPath, bool) {
    deselectItemAt(indexPath);
}

void TableView::setRowHeight(double height) {
    rowHeight_ = height;
    // Without a load so far only the value is stored, and the next load uses it.
    if (isLoaded()) reloadData();
}

void TableView::setSectionHeaderHeight(double height) {
    headerHeight_ = height;
    if (isLoaded()) reloadData();
}

void TableView::setSeparatorStyle(SeparatorStyle style) {
    separatorStyle_ = style;
    changed();
}

void TableView::setSeparatorColor(const Color& color) {
    separatorColor_ = color;
    changed();
}

void TableView::setTableHeaderView(std::unique_ptr<View> view) {
    if (header_) header_->removeFromSuperview();
    // Null only removes the old view; a new one becomes a subview and is held through the view
    // tree.
    header_ = view ? addSubview(std::move(view)) : nullptr;
    if (isLoaded()) reloadData();
}

void TableView::setTableFooterView(std::unique_ptr<View> view) {
    if (footer_) footer_->removeFromSuperview();
    footer_ = view ? addSubview(std::move(view)) : nullptr;
    if (isLoaded()) reloadData();
}

void TableView::hideSwipes(const TableViewCell* except) {
    for (auto& [ip, cell] : shownCells()) {
        if (cell != except) cell->hideSwipe(true);
    }
}

void TableView::describeContent(nlohmann::json& out) const {
    ScrollView::describeContent(out);
    // The separator is null when hidden, else the colour as a hex string; rows lists each
    // section's row count.
    out["separator"] = separatorStyle_ == SeparatorStyle::None
                           ? nlohmann::json(nullptr)
                           : nlohmann::json(separatorColor_.hex());
    out["style"] = style_ == Style::Grouped ? "grouped" : "plain";
    nlohmann::json rows = nlohmann::json::array();
    for (int s = 0; s < numberOfSections(); ++s) rows.push_back(numberOfRows(s));
    out["rows"] = std::move(rows);
}

}  // namespace sondrift::ui
