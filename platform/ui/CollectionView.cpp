/*
 * Lays out a collection view as a flow layout. layoutItems asks the data source for sections and
 * item counts, and the delegate for per-section insets and per-item sizes. It wraps the items into
 * lines along the scroll direction, caches one frame per item in frames_ and sets the content
 * size. The lookup, visibility and frame queries read those cached frames, while the cell, display
 * and selection hooks forward to the data source and delegate. Each layout setter reloads once the
 * view is loaded; before that, the value is only stored for the first layout.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"

namespace sondrift::ui {

CollectionView::CollectionView(const Rect& frame) : ItemView(frame) {
    setBackgroundColor(Color::black());
    setClipsToBounds(true);
}

void CollectionView::setScrollDirection(ScrollDirection direction) {
    direction_ = direction;
    if (isLoaded()) reloadData();
}

void CollectionView::setItemSize(Size size) {
    itemSize_ = size;
    if (isLoaded()) reloadData();
}

void CollectionView::setMinimumLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    if (isLoaded()) reloadData();
}

void CollectionView::setMinimumInteritemSpacing(double spacing) {
    itemSpacing_ = spacing;
    if (isLoaded()) reloadData();
}

void CollectionView::setSectionInset(const EdgeInsets& inset) {
    sectionInset_ = inset;
    if (isLoaded()) reloadData();
}

int CollectionView::numberOfItems(int section) const {
    // Out-of-range sections count as empty instead of indexing frames_.
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(frames_[section].size());
}

void CollectionView::layoutItems() {
    frames_.clear();
    bool vertical = direction_ == ScrollDirection::Vertical;
    // Along a line (u) and across lines (v): x and y for vertical scrolling, swapped otherwise.
    double lineLength = vertical ? frame().width() : frame().height();
    double v = 0;
    // Negative counts from the data source are treated as 0.
    int sections = dataSource_ ? std::max(0, dataSource_->numberOfSections(*this)) : 0;
    for (int s = 0; s < sections; ++s) {
        EdgeInsets inset = sectionInset_;
        if (collectionDelegate_) {
            // A delegate that returns no inset keeps the shared sectionInset_.
            if (auto custom = collectionDelegate_->insetForSection(*this, s)) inset = *custom;
        }
        double uStart = vertical ? inset.left : inset.top;
        double uEnd = lineLength - (vertical ? inset.right : inset.bottom);
        // v runs across the whole content, adding up every section's insets and lines.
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
            // A negative dimension from the delegate, or having no delegate, falls back to
            // itemSize_.
            if (size.width < 0 || size.height < 0) size = itemSize_;
            double u = vertical ? size.width : size.height;
            // The first item of a line is always placed, even if it is wider than the line. With
            // insets of 10 on a 320-point line, spacing 10 and 100-point items: the second item
            // ends at 220, and the third would end at 330, past 310, so it starts a new line.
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
            // Two 100-point items on a full 300-point line get a gap of 100 instead of 10.
            if (line.size() > 1 && !last) {
                // Full lines spread their items over the whole line, as the phone's flow layout
                // does.
                gap = std::max(itemSpacing_,
                               (uEnd - uStart - total) / static_cast<double>(line.size() - 1));
            } else if (line.size() == 1 && !last) {
                // A lone item on a line other than the last is centred; the last line keeps plain
                // spacing from its start.
                u = uStart + (uEnd - uStart - total) / 2;
            }
            for (auto& [i, size] : line) {
                double along = vertical ? size.width : size.height;
                double across = vertical ? size.height : size.width;
                // Items thinner than the line's thickest item are centred across the line.
                double vItem = v + (thickness - across) / 2;
                frames[i] = vertical ? Rect(u, vItem, size.width, size.height)
                                     : Rect(vItem, u, size.width, size.height);
                u += along + gap;
            }
            // No line spacing is added after the last line of a section.
            v += thickness + (last ? 0 : lineSpacing_);
        }
        v += vertical ? inset.bottom : inset.right;
        frames_.push_back(std::move(frames));
    }
    // Content grows only along the scroll direction; the other dimension matches the frame.
    setContentSize(vertical ? Size{frame().width(), v} : Size{v, frame().height()});
}

Rect CollectionView::cellFrame(const IndexPath& ip) const {
    // Unchecked, unlike frameForItem, so the index path must lie within frames_.
    return frames_[ip.section][ip.row];
}

bool CollectionView::isNearVisiblePart(const IndexPath& ip, const Rect& visible) const {
    // A screen's width and height around the visible part.
    Rect near(visible.x() - visible.width(), visible.y() - visible.height(), visible.width() * 3,
              visible.height() * 3);
    return frames_[ip.section][ip.row].intersects(near);
}

bool CollectionView::needsLayoutAfterResize(Size oldSize) const {
    // Any size change, including one across the scroll direction, asks for a new layout.
    return !(oldSize == frame().size);
}

CollectionViewCell* CollectionView::cellFromDataSource(const IndexPath& indexPath) {
    return dataSource_->cellForItem(*this, indexPath);
}

void CollectionView::willDisplay(CollectionViewCell& cell, const IndexPath& indexPath) {
    if (collectionDelegate_) collectionDelegate_->willDisplayCell(*this, cell, indexPath);
}

void CollectionView::didSelect(const IndexPath& indexPath) {
    if (collectionDelegate_) collectionDelegate_->didSelectItem(*this, indexPath);
}

void CollectionView::didDeselect(const IndexPath& indexPath) {
    if (collectionDelegate_) collectionDelegate_->didDeselectItem(*this, indexPath);
}

std::unique_ptr<CollectionViewCell> CollectionView::makePlainCell(const std::string& identifier) {
    return std::make_unique<CollectionViewCell>(identifier);
}

void CollectionView::reportMissingCell(const IndexPath& ip) {
    core::logLine("Collection item %d of section %d has no cell from dequeueReusableCell", ip.row,
                  ip.section);
}

Rect CollectionView::frameForItem(const IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 ||
        ip.row >= numberOfItems(ip.section)) {
        // Invalid index paths give an empty rect rather than indexing out of range.
        return Rect();
    }
    return frames_[ip.section][ip.row];
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    // Only one item can be selected, so the list holds zero paths or one.
    auto selected = selectedItem();
    if (!selected) return {};
    return {*selected};
}

// The animation flag is ignored; the same applies to deselectItem.
void CollectionView::selectItem(const IndexPath& indexPath, bool) {
    selectItemAt(indexPath);
}

void CollectionView::deselectItem(const IndexPath& indexPath, bool) {
    deselectItemAt(indexPath);
}

void CollectionView::describeContent(nlohmann::json& out) const {
    ScrollView::describeContent(out);
    nlohmann::json items = nlohmann::json::array();
    // "items" lists each section's item count, for example [3, 0, 5].
    for (int s = 0; s < numberOfSections(); ++s) items.push_back(numberOfItems(s));
    out["items"] = std::move(items);
    out["direction"] = direction_ == ScrollDirection::Vertical ? "vertical" : "horizontal";
}

}  // namespace sondrift::ui
