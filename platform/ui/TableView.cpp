#include "platform/ui/TableView.h"

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"

namespace sondrift::ui {

TableView::TableView(const Rect& frame, Style style) : ScrollView(frame), style_(style) {
    setBackgroundColor(style == Style::Grouped ? Color::rgb255(239, 239, 244)
                                               : Color::whiteColor());
    setClipsToBounds(true);
}

TableView::~TableView() = default;

void TableView::registerCell(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

TableViewCell* TableView::dequeueReusableCell(const std::string& identifier) {
    std::unique_ptr<TableViewCell> cell;
    auto& pool = pool_[identifier];
    if (!pool.empty()) {
        cell = std::move(pool.back());
        pool.pop_back();
        cell->hideSwipe();
        cell->prepareForReuse();
    } else {
        auto factory = factories_.find(identifier);
        if (factory != factories_.end()) cell = factory->second(identifier);
        if (!cell)
            cell = std::make_unique<TableViewCell>(TableViewCell::Style::Default, identifier);
        ++cellsMade_;
    }
    TableViewCell* raw = cell.get();
    handedOut_.push_back(std::move(cell));
    return raw;
}

int TableView::numberOfRows(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[section].rowY.size());
}

void TableView::enqueue(TableViewCell* cell) {
    std::unique_ptr<View> owned = cell->removeFromSuperview();
    owned.release();
    std::unique_ptr<TableViewCell> pooled(cell);
    pooled->indexPath_.reset();
    pooled->setSelected(false);
    pool_[pooled->reuseIdentifier()].push_back(std::move(pooled));
}

void TableView::enqueueAll() {
    for (auto& [indexPath, cell] : shown_) enqueue(cell);
    shown_.clear();
}

void TableView::computeLayout() {
    for (auto& section : sections_) {
        if (section.headerView) section.headerView->removeFromSuperview();
    }
    sections_.clear();
    double width = frame().width();
    double y = header_ ? header_->frame().height() : 0;
    if (header_) header_->setFrame(Rect(0, 0, width, header_->frame().height()));
    int count = dataSource_ ? std::max(0, dataSource_->numberOfSections(*this)) : 0;
    for (int s = 0; s < count; ++s) {
        Section section;
        std::unique_ptr<View> headerView =
            tableDelegate_ ? tableDelegate_->viewForHeader(*this, s) : nullptr;
        std::string title = dataSource_->titleForHeader(*this, s);
        if (!headerView && !title.empty()) {
            auto label = std::make_unique<Label>(Rect(), "  " + title);
            label->setFont(Font::boldSystem(14));
            label->setBackgroundColor(Color::white(0.93));
            headerView = std::move(label);
        }
        double headerHeight = tableDelegate_ ? tableDelegate_->heightForHeader(*this, s) : -1;
        if (headerHeight < 0) headerHeight = headerView ? headerHeight_ : 0;
        section.headerY = y;
        section.headerHeight = headerHeight;
        if (headerView && headerHeight > 0) {
            headerView->setFrame(Rect(0, y, width, headerHeight));
            section.headerView = addSubview(std::move(headerView));
        }
        y += headerHeight;
        int rows = std::max(0, dataSource_->numberOfRows(*this, s));
        for (int r = 0; r < rows; ++r) {
            double h = tableDelegate_ ? tableDelegate_->heightForRow(*this, IndexPath{s, r}) : -1;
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
    setContentSize(Size{width, y});
}

void TableView::updateVisibleCells() {
    if (updating_ || !loaded_) return;
    updating_ = true;
    double height = frame().height();
    double top = contentOffset().y - height;
    double bottom = contentOffset().y + 2 * height;
    // Rows that left the neighbourhood of the visible part give their cells back.
    for (auto it = shown_.begin(); it != shown_.end();) {
        const IndexPath& ip = it->first;
        bool valid = ip.section < numberOfSections() && ip.row < numberOfRows(ip.section);
        bool near =
            valid &&
            sections_[ip.section].rowY[ip.row] + sections_[ip.section].rowHeight[ip.row] > top &&
            sections_[ip.section].rowY[ip.row] < bottom;
        if (!near) {
            enqueue(it->second);
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    double width = frame().width();
    for (int s = 0; s < numberOfSections() && dataSource_; ++s) {
        const Section& section = sections_[s];
        for (int r = 0; r < static_cast<int>(section.rowY.size()); ++r) {
            double y = section.rowY[r], h = section.rowHeight[r];
            if (y + h <= top || y >= bottom) continue;
            IndexPath ip{s, r};
            if (shown_.count(ip)) continue;
            TableViewCell* cell = dataSource_->cellForRow(*this, ip);
            auto owned = std::find_if(handedOut_.begin(), handedOut_.end(),
                                      [&](auto& c) { return c.get() == cell; });
            if (!cell || owned == handedOut_.end()) {
                core::logLine("Table row %d of section %d has no cell from dequeueReusableCell", r,
                              s);
                continue;
            }
            std::unique_ptr<TableViewCell> taken = std::move(*owned);
            handedOut_.erase(owned);
            taken->indexPath_ = ip;
            taken->setFrame(Rect(0, y, width, h));
            taken->setSelected(selected_ && *selected_ == ip);
            TableViewCell* raw = addSubview(std::move(taken));
            shown_[ip] = raw;
            updateDeleteButton(*raw, ip);
            if (tableDelegate_) tableDelegate_->willDisplayCell(*this, *raw, ip);
        }
    }
    // Cells taken from the pool but not used go back to it.
    for (auto& cell : handedOut_) pool_[cell->reuseIdentifier()].push_back(std::move(cell));
    handedOut_.clear();
    updating_ = false;
}

void TableView::updateDeleteButton(TableViewCell& cell, const IndexPath& indexPath) {
    const bool editable = dataSource_ && dataSource_->canEditRow(*this, indexPath);
    if (!editable) {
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
        return false;
    };
}

void TableView::reloadData() {
    core::assertMainThread("TableView::reloadData");
    if (updating_) return;
    loaded_ = true;
    enqueueAll();
    selected_.reset();
    computeLayout();
    Point max = maximumContentOffset();
    Point offset = contentOffset();
    if (offset.y > max.y || offset.x > max.x) {
        setContentOffset({std::min(offset.x, max.x), std::min(offset.y, max.y)});
    }
    updateVisibleCells();
}

void TableView::reloadRows(const std::vector<IndexPath>& indexPaths) {
    for (const IndexPath& ip : indexPaths) {
        auto it = shown_.find(ip);
        if (it == shown_.end()) continue;
        enqueue(it->second);
        shown_.erase(it);
    }
    updateVisibleCells();
}

void TableView::deleteRows(const std::vector<IndexPath>&) {
    auto selected = selected_;
    reloadData();
    (void)selected;
}

void TableView::insertRows(const std::vector<IndexPath>&) {
    reloadData();
}

TableViewCell* TableView::cellForRow(const IndexPath& indexPath) const {
    auto it = shown_.find(indexPath);
    return it == shown_.end() ? nullptr : it->second;
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> cells;
    Rect visible = bounds();
    for (auto& [ip, cell] : shown_) {
        if (cell->frame().intersects(visible)) cells.push_back(cell);
    }
    return cells;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (auto& [ip, shown] : shown_) {
        if (shown == cell) return ip;
    }
    return std::nullopt;
}

Rect TableView::rectForRow(const IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 ||
        ip.row >= numberOfRows(ip.section)) {
        return Rect();
    }
    return Rect(0, sections_[ip.section].rowY[ip.row], frame().width(),
                sections_[ip.section].rowHeight[ip.row]);
}

void TableView::scrollToRow(const IndexPath& indexPath, bool animated) {
    Rect row = rectForRow(indexPath);
    if (row.isEmpty()) return;
    double y = std::min(row.y(), maximumContentOffset().y);
    setContentOffset({contentOffset().x, y}, animated);
}

void TableView::selectRow(const IndexPath& indexPath, bool) {
    if (selected_ && *selected_ != indexPath) {
        if (auto* old = cellForRow(*selected_)) old->setSelected(false);
    }
    selected_ = indexPath;
    if (auto* cell = cellForRow(indexPath)) cell->setSelected(true);
}

void TableView::deselectRow(const IndexPath& indexPath, bool) {
    if (!selected_ || *selected_ != indexPath) return;
    selected_.reset();
    if (auto* cell = cellForRow(indexPath)) cell->setSelected(false);
}

void TableView::selectRowByUser(const IndexPath& indexPath) {
    if (!allowsSelection_) return;
    auto previous = selected_;
    selectRow(indexPath);
    if (tableDelegate_ && previous && *previous != indexPath)
        tableDelegate_->didDeselectRow(*this, *previous);
    if (tableDelegate_) tableDelegate_->didSelectRow(*this, indexPath);
}

void TableView::setRowHeight(double height) {
    rowHeight_ = height;
    if (loaded_) reloadData();
}

void TableView::setSectionHeaderHeight(double height) {
    headerHeight_ = height;
    if (loaded_) reloadData();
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
    header_ = view ? addSubview(std::move(view)) : nullptr;
    if (loaded_) reloadData();
}

void TableView::setTableFooterView(std::unique_ptr<View> view) {
    if (footer_) footer_->removeFromSuperview();
    footer_ = view ? addSubview(std::move(view)) : nullptr;
    if (loaded_) reloadData();
}

void TableView::hideSwipes(const TableViewCell* except) {
    for (auto& [ip, cell] : shown_) {
        if (cell != except) cell->hideSwipe(true);
    }
}

void TableView::contentOffsetDidChange() {
    updateVisibleCells();
}

void TableView::didChangeSize(Size oldSize) {
    if (!loaded_ || oldSize.width == frame().width()) {
        updateVisibleCells();
        return;
    }
    // Cells take the table's width: lay the rows out again, keeping the selection.
    auto selected = selected_;
    reloadData();
    if (selected) selectRow(*selected);
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!loaded_ && dataSource_) reloadData();
}

void TableView::describeContent(nlohmann::json& out) const {
    ScrollView::describeContent(out);
    out["separator"] = separatorStyle_ == SeparatorStyle::None
                           ? nlohmann::json(nullptr)
                           : nlohmann::json(separatorColor_.hex());
    out["style"] = style_ == Style::Grouped ? "grouped" : "plain";
    nlohmann::json rows = nlohmann::json::array();
    for (int s = 0; s < numberOfSections(); ++s) rows.push_back(numberOfRows(s));
    out["rows"] = std::move(rows);
}

}  // namespace sondrift::ui
