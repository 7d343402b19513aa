#include "platform/ui/CollectionView.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"

namespace sondrift::ui {

CollectionView::CollectionView(const Rect& frame) : ScrollView(frame) {
    setBackgroundColor(Color::black());
    setClipsToBounds(true);
}

void CollectionView::setScrollDirection(ScrollDirection direction) {
    direction_ = direction;
    if (loaded_) reloadData();
}

void CollectionView::setItemSize(Size size) {
    itemSize_ = size;
    if (loaded_) reloadData();
}

void CollectionView::setMinimumLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    if (loaded_) reloadData();
}

void CollectionView::setMinimumInteritemSpacing(double spacing) {
    itemSpacing_ = spacing;
    if (loaded_) reloadData();
}

void CollectionView::setSectionInset(const EdgeInsets& inset) {
    sectionInset_ = inset;
    if (loaded_) reloadData();
}

void CollectionView::registerCell(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

CollectionViewCell* CollectionView::dequeueReusableCell(const std::string& identifier,
                                                        const IndexPath&) {
    std::unique_ptr<CollectionViewCell> cell;
    auto& pool = pool_[identifier];
    if (!pool.empty()) {
        cell = std::move(pool.back());
        pool.pop_back();
        cell->prepareForReuse();
    } else {
        auto factory = factories_.find(identifier);
        if (factory != factories_.end()) cell = factory->second(identifier);
        if (!cell) cell = std::make_unique<CollectionViewCell>(identifier);
        ++cellsMade_;
    }
    CollectionViewCell* raw = cell.get();
    handedOut_.push_back(std::move(cell));
    return raw;
}

int CollectionView::numberOfItems(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(frames_[section].size());
}

void CollectionView::computeLayout() {
    frames_.clear();
    bool vertical = direction_ == ScrollDirection::Vertical;
    // Along a line (u) and across lines (v): x and y for vertical scrolling, swapped otherwise.
    double lineLength = vertical ? frame().width() : frame().height();
    double v = 0;
    int sections = dataSource_ ? std::max(0, dataSource_->numberOfSections(*this)) : 0;
    for (int s = 0; s < sections; ++s) {
        EdgeInsets inset = sectionInset_;
        if (collectionDelegate_) {
            if (auto custom = collectionDelegate_->insetForSection(*this, s)) inset = *custom;
        }
        double uStart = vertical ? inset.left : inset.top;
        double uEnd = lineLength - (vertical ? inset.right : inset.bottom);
        v += vertical ? inset.top : inset.left;
        int count = std::max(0, dataSource_->numberOfItems(*this, s));
        std::vector<Rect> frames(count);
        // Items in lines: (index, u-size, v-size).
        std::vector<std::vector<std::pair<int, Size>>> lines(1);
        double used = 0;
        for (int i = 0; i < count; ++i) {
            Size size = collectionDelegate_
                            ? collectionDelegate_->sizeForItem(*this, IndexPath{s, i})
                            : Size{-1, -1};
            if (size.width < 0 || size.height < 0) size = itemSize_;
            double u = vertical ? size.width : size.height;
            if (!lines.back().empty() && uStart + used + itemSpacing_ + u > uEnd + 1e-9) {
                lines.emplace_back();
                used = 0;
            }
            used += (lines.back().empty() ? 0 : itemSpacing_) + u;
            lines.back().emplace_back(i, size);
        }
        for (size_t l = 0; l < lines.size(); ++l) {
            auto& line = lines[l];
            if (line.empty()) continue;
            double total = 0, thickness = 0;
            for (auto& [i, size] : line) {
                total += vertical ? size.width : size.height;
                thickness = std::max(thickness, vertical ? size.height : size.width);
            }
            double gap = itemSpacing_;
            double u = uStart;
            bool last = l + 1 == lines.size();
            if (line.size() > 1 && !last) {
                // Full lines spread their items over the whole line, as the phone's flow layout
                // does.
                gap = std::max(itemSpacing_,
                               (uEnd - uStart - total) / static_cast<double>(line.size() - 1));
            } else if (line.size() == 1 && !last) {
                u = uStart + (uEnd - uStart - total) / 2;
            }
            for (auto& [i, size] : line) {
                double along = vertical ? size.width : size.height;
                double across = vertical ? size.height : size.width;
                double vItem = v + (thickness - across) / 2;
                frames[i] = vertical ? Rect(u, vItem, size.width, size.height)
                                     : Rect(vItem, u, size.width, size.height);
                u += along + gap;
            }
            v += thickness + (last ? 0 : lineSpacing_);
        }
        v += vertical ? inset.bottom : inset.right;
        frames_.push_back(std::move(frames));
    }
    setContentSize(vertical ? Size{frame().width(), v} : Size{v, frame().height()});
}

void CollectionView::enqueue(CollectionViewCell* cell) {
    std::unique_ptr<View> owned = cell->removeFromSuperview();
    owned.release();
    std::unique_ptr<CollectionViewCell> pooled(cell);
    pooled->indexPath_.reset();
    pooled->setSelected(false);
    pool_[pooled->reuseIdentifier()].push_back(std::move(pooled));
}

void CollectionView::enqueueAll() {
    for (auto& [ip, cell] : shown_) enqueue(cell);
    shown_.clear();
}

void CollectionView::updateVisibleCells() {
    if (updating_ || !loaded_) return;
    updating_ = true;
    Rect visible = bounds();
    Rect near(visible.x() - visible.width(), visible.y() - visible.height(), visible.width() * 3,
              visible.height() * 3);
    for (auto it = shown_.begin(); it != shown_.end();) {
        const IndexPath& ip = it->first;
        bool valid = ip.section < numberOfSections() && ip.row < numberOfItems(ip.section);
        if (!valid || !frames_[ip.section][ip.row].intersects(near)) {
            enqueue(it->second);
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    for (int s = 0; s < numberOfSections() && dataSource_; ++s) {
        for (int i = 0; i < numberOfItems(s); ++i) {
            const Rect& f = frames_[s][i];
            IndexPath ip{s, i};
            if (!f.intersects(near) || shown_.count(ip)) continue;
            CollectionViewCell* cell = dataSource_->cellForItem(*this, ip);
            auto owned = std::find_if(handedOut_.begin(), handedOut_.end(),
                                      [&](auto& c) { return c.get() == cell; });
            if (!cell || owned == handedOut_.end()) {
                core::logLine(
                    "Collection item %d of section %d has no cell from dequeueReusableCell", i, s);
                continue;
            }
            std::unique_ptr<CollectionViewCell> taken = std::move(*owned);
            handedOut_.erase(owned);
            taken->indexPath_ = ip;
            taken->setFrame(f);
            taken->setSelected(selected_ && *selected_ == ip);
            CollectionViewCell* raw = addSubview(std::move(taken));
            shown_[ip] = raw;
            if (collectionDelegate_) collectionDelegate_->willDisplayCell(*this, *raw, ip);
        }
    }
    for (auto& cell : handedOut_) pool_[cell->reuseIdentifier()].push_back(std::move(cell));
    handedOut_.clear();
    updating_ = false;
}

void CollectionView::reloadData() {
    core::assertMainThread("CollectionView::reloadData");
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

void CollectionView::reloadItems(const std::vector<IndexPath>& indexPaths) {
    for (const IndexPath& ip : indexPaths) {
        auto it = shown_.find(ip);
        if (it == shown_.end()) continue;
        enqueue(it->second);
        shown_.erase(it);
    }
    updateVisibleCells();
}

CollectionViewCell* CollectionView::cellForItem(const IndexPath& indexPath) const {
    auto it = shown_.find(indexPath);
    return it == shown_.end() ? nullptr : it->second;
}

std::vector<CollectionViewCell*> CollectionView::visibleCells() const {
    std::vector<CollectionViewCell*> cells;
    Rect visible = bounds();
    for (auto& [ip, cell] : shown_) {
        if (cell->frame().intersects(visible)) cells.push_back(cell);
    }
    return cells;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const {
    for (auto& [ip, shown] : shown_) {
        if (shown == cell) return ip;
    }
    return std::nullopt;
}

Rect CollectionView::frameForItem(const IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 ||
        ip.row >= numberOfItems(ip.section)) {
        return Rect();
    }
    return frames_[ip.section][ip.row];
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    if (!selected_) return {};
    return {*selected_};
}

void CollectionView::selectItem(const IndexPath& indexPath, bool) {
    if (selected_ && *selected_ != indexPath) {
        if (auto* old = cellForItem(*selected_)) old->setSelected(false);
    }
    selected_ = indexPath;
    if (auto* cell = cellForItem(indexPath)) cell->setSelected(true);
}

void CollectionView::deselectItem(const IndexPath& indexPath, bool) {
    if (!selected_ || *selected_ != indexPath) return;
    selected_.reset();
    if (auto* cell = cellForItem(indexPath)) cell->setSelected(false);
}

void CollectionView::selectItemByUser(const IndexPath& indexPath) {
    if (!allowsSelection_) return;
    auto previous = selected_;
    selectItem(indexPath);
    if (collectionDelegate_ && previous && *previous != indexPath) {
        collectionDelegate_->didDeselectItem(*this, *previous);
    }
    if (collectionDelegate_) collectionDelegate_->didSelectItem(*this, indexPath);
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!loaded_ && dataSource_) reloadData();
}

void CollectionView::contentOffsetDidChange() {
    updateVisibleCells();
}

void CollectionView::didChangeSize(Size oldSize) {
    if (!loaded_ || oldSize == frame().size) {
        updateVisibleCells();
        return;
    }
    auto selected = selected_;
    reloadData();
    if (selected) selectItem(*selected);
}

void CollectionView::describeContent(nlohmann::json& out) const {
    ScrollView::describeContent(out);
    nlohmann::json items = nlohmann::json::array();
    for (int s = 0; s < numberOfSections(); ++s) items.push_back(numberOfItems(s));
    out["items"] = std::move(items);
    out["direction"] = direction_ == ScrollDirection::Vertical ? "vertical" : "horizontal";
}

}  // namespace sondrift::ui
