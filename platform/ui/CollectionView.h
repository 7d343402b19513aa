/*
 * Declares a flow-layout grid of cells on top of ItemView<CollectionViewCell>, plus the data
 * source that supplies its counts and cells and the delegate that hears about display and
 * selection and may override item sizes and section insets. The data source answers numberOfItems
 * and cellForItem, and it fills cells it gets from dequeueReusableCell. The layout settings are
 * item size, line and interitem spacing, section inset and scroll direction. layoutItems stores
 * one frame per item in frames_, one vector per section. The section and item counts that ItemView
 * reads through sectionCount and itemCount come from that stored layout, so they reflect the last
 * layout run.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/ItemView.h"

namespace sondrift::ui {

class CollectionView;

class CollectionViewDataSource {
  public:
    virtual ~CollectionViewDataSource() = default;
    // The default reports a single section, so a data source that only answers numberOfItems is
    // laid out as section 0.
    virtual int numberOfSections(CollectionView& collectionView) {
        (void)collectionView;
        return 1;
    }
    virtual int numberOfItems(CollectionView& collectionView, int section) = 0;
    // A cell from collectionView.dequeueReusableCell, filled for the item.
    virtual CollectionViewCell* cellForItem(CollectionView& collectionView,
                                            const IndexPath& indexPath) = 0;
};

// Optional operations of the delegate and of the flow layout; a size or spacing below 0 means
// the collection's own.
class CollectionViewDelegate {
  public:
    virtual ~CollectionViewDelegate() = default;
    virtual void didSelectItem(CollectionView& collectionView, const IndexPath& indexPath) {
        (void)collectionView;
        (void)indexPath;
    }
    virtual void didDeselectItem(CollectionView& collectionView, const IndexPath& indexPath) {
        (void)collectionView;
        (void)indexPath;
    }
    virtual void willDisplayCell(CollectionView& collectionView, CollectionViewCell& cell,
                                 const IndexPath& indexPath) {
        (void)collectionView;
        (void)cell;
        (void)indexPath;
    }
    virtual Size sizeForItem(CollectionView& collectionView, const IndexPath& indexPath) {
        (void)collectionView;
        (void)indexPath;
        return {-1, -1};
    }
    virtual std::optional<EdgeInsets> insetForSection(CollectionView& collectionView, int section) {
        (void)collectionView;
        (void)section;
        return std::nullopt;
    }
};

// A grid of items laid out in lines (a flow layout): items follow each other along a line and
// wrap to the next one. Vertical collections fill rows and scroll down; horizontal ones fill
// columns and scroll sideways. Cells are reused by identifier as in a table (see ItemView).
class CollectionView : public ItemView<CollectionViewCell> {
  public:
    enum class ScrollDirection { Vertical, Horizontal };

    explicit CollectionView(const Rect& frame = Rect());
    std::string kind() const override { return "collection"; }

    CollectionViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(CollectionViewDataSource* dataSource) { dataSource_ = dataSource; }
    CollectionViewDelegate* delegate() const { return collectionDelegate_; }
    void setDelegate(CollectionViewDelegate* delegate) { collectionDelegate_ = delegate; }

    // The flow layout.
    ScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(ScrollDirection direction);
    Size itemSize() const { return itemSize_; }
    void setItemSize(Size size);
    double minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(double spacing);
    double minimumInteritemSpacing() const { return itemSpacing_; }
    void setMinimumInteritemSpacing(double spacing);
    const EdgeInsets& sectionInset() const { return sectionInset_; }
    void setSectionInset(const EdgeInsets& inset);

    // The index path is ignored. The cell comes only from the reuse pool kept by ItemView, keyed
    // by identifier.
    CollectionViewCell* dequeueReusableCell(const std::string& identifier,
                                            const IndexPath& indexPath = {}) {
        (void)indexPath;
        return takeReusableCell(identifier);
    }
    // The dynamic_cast yields null when the dequeued cell is not a T, and also when nothing was
    // dequeued.
    template <class T>
    T* dequeueReusableCell(const std::string& identifier, const IndexPath& indexPath = {}) {
        return dynamic_cast<T*>(dequeueReusableCell(identifier, indexPath));
    }

    void reloadItems(const std::vector<IndexPath>& indexPaths) { reloadCells(indexPaths); }
    // Counts the sections of the stored layout rather than asking the data source, so it is 0
    // until layoutItems has run once.
    int numberOfSections() const { return static_cast<int>(frames_.size()); }
    int numberOfItems(int section) const;
    // Answers only from the cells ItemView currently shows; it does not ask the data source for a
    // new cell.
    CollectionViewCell* cellForItem(const IndexPath& indexPath) const {
        return shownCell(indexPath);
    }
    Rect frameForItem(const IndexPath& indexPath) const;

    // Selection from code fires no delegate call.
    std::vector<IndexPath> indexPathsForSelectedItems() const;
    void selectItem(const IndexPath& indexPath, bool animated = false);
    void deselectItem(const IndexPath& indexPath, bool animated = false);
    // The route taken by a cell's tap (see CollectionViewCell::handleInput), as opposed to
    // selectItem, which is meant for selection from code.
    void selectItemByUser(const IndexPath& indexPath) { selectItemByUserAt(indexPath); }

  protected:
    void describeContent(nlohmann::json& out) const override;

    void layoutItems() override;
    // ItemView reads its counts through these two overrides, so its counts also follow frames_ and
    // not the data source directly.
    int sectionCount() const override { return numberOfSections(); }
    int itemCount(int section) const override { return numberOfItems(section); }
    Rect cellFrame(const IndexPath& indexPath) const override;
    bool isNearVisiblePart(const IndexPath& indexPath, const Rect& visible) const override;
    bool needsLayoutAfterResize(Size oldSize) const override;
    bool hasDataSource() const override { return dataSource_ != nullptr; }
    CollectionViewCell* cellFromDataSource(const IndexPath& indexPath) override;
    void willDisplay(CollectionViewCell& cell, const IndexPath& indexPath) override;
    void didSelect(const IndexPath& indexPath) override;
    void didDeselect(const IndexPath& indexPath) override;
    std::unique_ptr<CollectionViewCell> makePlainCell(const std::string& identifier) override;
    void reportMissingCell(const IndexPath& indexPath) override;
    // The name ItemView receives for reloads of this view.
    const char* reloadName() const override { return "CollectionView::reloadData"; }

  private:
    CollectionViewDataSource* dataSource_ = nullptr;
    CollectionViewDelegate* collectionDelegate_ = nullptr;
    ScrollDirection direction_ = ScrollDirection::Vertical;
    // Matches the 50×50 frame a new CollectionViewCell starts with.
    Size itemSize_{50, 50};
    double lineSpacing_ = 10;
    double itemSpacing_ = 10;
    EdgeInsets sectionInset_;
    // Item frames from the last layoutItems, indexed [section][item]; its outer size is the
    // section count.
    std::vector<std::vector<Rect>> frames_;
};

}  // namespace sondrift::ui
