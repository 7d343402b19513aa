#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"

namespace sondrift::ui {

// What a table and a collection share: cells made by reuse identifier and kept in a pool, the
// cells of the items near the visible part (only those exist as cells; an item that scrolls
// far away gives its cell back to the pool for another item), reloading, and one selected
// item. The subclass lays its items out and speaks to its own data source and delegate
// through the hooks below. Cell is TableViewCell or CollectionViewCell.
template <class Cell>
class ItemView : public ScrollView {
  public:
    using CellFactory = std::function<std::unique_ptr<Cell>(const std::string& identifier)>;

    explicit ItemView(const Rect& frame) : ScrollView(frame) {}
    ~ItemView() override;

    // Cells of a class for an identifier; an identifier without one gets plain cells.
    void registerCell(const std::string& identifier, CellFactory factory);
    template <class T>
    void registerCell(const std::string& identifier) {
        registerCell(identifier, [](const std::string& id) { return std::make_unique<T>(id); });
    }

    // Asks the data source again at once: every item is laid out anew, the selection cleared
    // and the content offset kept within the new content.
    void reloadData();

    std::vector<Cell*> visibleCells() const;
    std::optional<IndexPath> indexPathForCell(const Cell* cell) const;

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }

    // Cells made so far (shown and pooled), for tests of reuse.
    size_t cellsMade() const { return cellsMade_; }

    void layoutSubviews() override;

  protected:
    // A cell for the data source to fill: from the pool, else made new.
    Cell* takeReusableCell(const std::string& identifier);
    // The cells of these items are made again from the data source.
    void reloadCells(const std::vector<IndexPath>& indexPaths);
    Cell* shownCell(const IndexPath& indexPath) const;
    std::optional<IndexPath> selectedItem() const { return selected_; }
    // Selection from code fires no delegate call; by the user it tells the delegate.
    void selectItemAt(const IndexPath& indexPath);
    void deselectItemAt(const IndexPath& indexPath);
    void selectItemByUserAt(const IndexPath& indexPath);
    bool isLoaded() const { return loaded_; }
    const std::map<IndexPath, Cell*>& shownCells() const { return shown_; }

    void contentOffsetDidChange() override;
    void didChangeSize(Size oldSize) override;

    // The hooks. Laying out asks the data source for the sections and items and sets the
    // content size; the counts and frames below answer from that layout.
    virtual void layoutItems() = 0;
    virtual int sectionCount() const = 0;
    virtual int itemCount(int section) const = 0;
    virtual Rect cellFrame(const IndexPath& indexPath) const = 0;
    // Whether the item lies near enough to the visible part (the bounds) to have a cell.
    virtual bool isNearVisiblePart(const IndexPath& indexPath, const Rect& visible) const = 0;
    // Whether a change of the frame from oldSize needs the items laid out again.
    virtual bool needsLayoutAfterResize(Size oldSize) const = 0;
    virtual bool hasDataSource() const = 0;
    virtual Cell* cellFromDataSource(const IndexPath& indexPath) = 0;
    virtual void willDisplay(Cell& cell, const IndexPath& indexPath) = 0;
    virtual void didSelect(const IndexPath& indexPath) = 0;
    virtual void didDeselect(const IndexPath& indexPath) = 0;
    virtual std::unique_ptr<Cell> makePlainCell(const std::string& identifier) = 0;
    // Before a pooled cell is handed out again.
    virtual void prepareCellForReuse(Cell& cell) { cell.prepareForReuse(); }
    // The data source answered a cell that did not come from takeReusableCell.
    virtual void reportMissingCell(const IndexPath& indexPath) = 0;
    // For the main-thread check.
    virtual const char* reloadName() const = 0;

  private:
    void updateVisibleCells();
    void enqueue(Cell* cell);
    void enqueueAll();

    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::unique_ptr<Cell>>> pool_;
    std::vector<std::unique_ptr<Cell>> handedOut_;
    std::map<IndexPath, Cell*> shown_;
    std::optional<IndexPath> selected_;
    bool allowsSelection_ = true;
    bool loaded_ = false;
    bool updating_ = false;
    size_t cellsMade_ = 0;
};

class TableViewCell;
class CollectionViewCell;
extern template class ItemView<TableViewCell>;
extern template class ItemView<CollectionViewCell>;

}  // namespace sondrift::ui
