/*
 * Keeps cells only for the items near the visible part, taking them from per-identifier pools and
 * giving spare ones back. A cell has one owner at a time: the pool, handedOut_ while the data
 * source fills it, or the view's subviews while shown_ points at it. updateVisibleCells runs on
 * each scroll, resize and reload. It returns the cells of items that vanished or moved out of
 * reach, asks the data source for newly near items, then pools any handed-out cell left unused.
 * Selection is one optional index path, mirrored onto whichever cell shows it.
 */
#include "platform/ui/ItemView.h"

#include <algorithm>

#include "platform/core/MainQueue.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/TableViewCell.h"

namespace sondrift::ui {

template <class Cell>
ItemView<Cell>::~ItemView() = default;

template <class Cell>
void ItemView<Cell>::registerCell(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

template <class Cell>
Cell* ItemView<Cell>::takeReusableCell(const std::string& identifier) {
    std::unique_ptr<Cell> cell;
    auto& pool = pool_[identifier];
    if (!pool.empty()) {
        cell = std::move(pool.back());
        pool.pop_back();
        prepareCellForReuse(*cell);
    } else {
        auto factory = factories_.find(identifier);
        if (factory != factories_.end()) cell = factory->second(identifier);
        // With no factory, or a factory that returns null, the subclass's plain cell is used;
        // cellsMade_ counts only new cells, so it stays flat while cells are reused.
        if (!cell) cell = makePlainCell(identifier);
        ++cellsMade_;
    }
    Cell* raw = cell.get();
    handedOut_.push_back(std::move(cell));
    return raw;
}

template <class Cell>
void ItemView<Cell>::enqueue(Cell* cell) {
    // removeFromSuperview returns ownership as a View; releasing it and wrapping the same pointer
    // as a Cell moves the cell to the pool without destroying it.
    std::unique_ptr<View> owned = cell->removeFromSuperview();
    owned.release();
    std::unique_ptr<Cell> pooled(cell);
    pooled->indexPath_.reset();
    pooled->setSelected(false);
    pool_[pooled->reuseIdentifier()].push_back(std::move(pooled));
}

template <class Cell>
void ItemView<Cell>::enqueueAll() {
    for (auto& [indexPath, cell] : shown_) enqueue(cell);
    shown_.clear();
}

template <class Cell>
void ItemView<Cell>::updateVisibleCells() {
    // Re-entry while updating is ignored, and nothing is shown before the first reload.
    if (updating_ || !loaded_) return;
    updating_ = true;
    Rect visible = bounds();
    // Items that left the neighbourhood of the visible part give their cells back.
    for (auto it = shown_.begin(); it != shown_.end();) {
        const IndexPath& ip = it->first;
        // After a reload with fewer sections or items, a kept index path can point past the data,
        // so it is checked against the current counts first.
        bool valid = ip.section < sectionCount() && ip.row < itemCount(ip.section);
        if (!valid || !isNearVisiblePart(ip, visible)) {
            enqueue(it->second);
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    for (int s = 0; s < sectionCount() && hasDataSource(); ++s) {
        for (int i = 0; i < itemCount(s); ++i) {
            IndexPath ip{s, i};
            if (!isNearVisiblePart(ip, visible) || shown_.count(ip)) continue;
            Cell* cell = cellFromDataSource(ip);
            auto owned = std::find_if(handedOut_.begin(), handedOut_.end(),
                                      [&](auto& c) { return c.get() == cell; });
            // Only a cell handed out by takeReusableCell is accepted; null or any other pointer is
            // reported and the item stays without a cell.
            if (!cell || owned == handedOut_.end()) {
                reportMissingCell(ip);
                continue;
            }
            std::unique_ptr<Cell> taken = std::move(*owned);
            handedOut_.erase(owned);
            taken->indexPath_ = ip;
            taken->setFrame(cellFrame(ip));
            // Selection is kept by index path, not by cell, so a reused cell is told whether its
            // new item is the selected one.
            taken->setSelected(selected_ && *selected_ == ip);
            Cell* raw = addSubview(std::move(taken));
            shown_[ip] = raw;
            willDisplay(*raw, ip);
        }
    }
    // Cells taken from the pool but not used go back to it.
    for (auto& cell : handedOut_) pool_[cell->reuseIdentifier()].push_back(std::move(cell));
    handedOut_.clear();
    updating_ = false;
}

template <class Cell>
void ItemView<Cell>::reloadData() {
    core::assertMainThread(reloadName());
    // A reload asked for while cells are being placed is dropped.
    if (updating_) return;
    loaded_ = true;
    enqueueAll();
    selected_.reset();
    layoutItems();
    Point max = maximumContentOffset();
    Point offset = contentOffset();
    // Fewer items can shrink the content below the current offset, so each axis is clamped: an
    // offset y of 900 with a maximum of 400 becomes 400.
    if (offset.y > max.y || offset.x > max.x) {
        setContentOffset({std::min(offset.x, max.x), std::min(offset.y, max.y)});
    }
    updateVisibleCells();
}

template <class Cell>
void ItemView<Cell>::reloadCells(const std::vector<IndexPath>& indexPaths) {
    for (const IndexPath& ip : indexPaths) {
        auto it = shown_.find(ip);
        if (it == shown_.end()) continue;
        enqueue(it->second);
        shown_.erase(it);
    }
    updateVisibleCells();
}

template <class Cell>
Cell* ItemView<Cell>::shownCell(const IndexPath& indexPath) const {
    auto it = shown_.find(indexPath);
    return it == shown_.end() ? nullptr : it->second;
}

template <class Cell>
std::vector<Cell*> ItemView<Cell>::visibleCells() const {
    std::vector<Cell*> cells;
    Rect visible = bounds();
    for (auto& [ip, cell] : shown_) {
        // shown_ also holds cells just outside the bounds, so only cells that intersect the bounds
        // count.
        if (cell->frame().intersects(visible)) cells.push_back(cell);
    }
    return cells;
}

template <class Cell>
std::optional<IndexPath> ItemView<Cell>::indexPathForCell(const Cell* cell) const {
    for (auto& [ip, shown] : shown_) {
        if (shown == cell) return ip;
    }
    return std::nullopt;
}

template <class Cell>
void ItemView<Cell>::selectItemAt(const IndexPath& indexPath) {
    // Only one item is selected at a time; the previous item's cell, if still shown, is cleared.
    if (selected_ && *selected_ != indexPath) {
        if (auto* old = shownCell(*selected_)) old->setSelected(false);
    }
    selected_ = indexPath;
    if (auto* cell = shownCell(indexPath)) cell->setSelected(true);
}

template <class Cell>
void ItemView<Cell>::deselectItemAt(const IndexPath& indexPath) {
    if (!selected_ || *selected_ != indexPath) return;
    selected_.reset();
    if (auto* cell = shownCell(indexPath)) cell->setSelected(false);
}

template <class Cell>
void ItemView<Cell>::selectItemByUserAt(const IndexPath& indexPath) {
    if (!allowsSelection_) return;
    auto previous = selected_;
    selectItemAt(indexPath);
    // The delegate hears the deselection before the selection, and tapping the selected item again
    // still reports didSelect.
    if (previous && *previous != indexPath) didDeselect(*previous);
    didSelect(indexPath);
}

template <class Cell>
void ItemView<Cell>::layoutSubviews() {
    ScrollView::layoutSubviews();
    // The first layout with a data source does the first load.
    if (!loaded_ && hasDataSource()) reloadData();
}

template <class Cell>
void ItemView<Cell>::contentOffsetDidChange() {
    updateVisibleCells();
}

template <class Cell>
void ItemView<Cell>::didChangeSize(Size oldSize) {
    if (!loaded_ || !needsLayoutAfterResize(oldSize)) {
        updateVisibleCells();
        return;
    }
    // Lay the items out again, keeping the selection.
    auto selected = selected_;
    reloadData();
    if (selected) selectItemAt(*selected);
}

template class ItemView<TableViewCell>;
template class ItemView<CollectionViewCell>;

}  // namespace sondrift::ui
