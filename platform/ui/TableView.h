#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ItemView.h"
#include "platform/ui/TableViewCell.h"

namespace sondrift::ui {

class TableView;

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView& tableView) {
        (void)tableView;
        return 1;
    }
    virtual int numberOfRows(TableView& tableView, int section) = 0;
    // A cell from tableView.dequeueReusableCell, filled for the row.
    virtual TableViewCell* cellForRow(TableView& tableView, const IndexPath& indexPath) = 0;
    virtual std::string titleForHeader(TableView& tableView, int section) {
        (void)tableView;
        (void)section;
        return {};
    }
    // Swipe to delete: a row that can be edited shows a "Delete" button on a left swipe, and
    // its tap commits the deletion here. The data source removes the row from its data and
    // tells the table (deleteRows).
    virtual bool canEditRow(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView;
        (void)indexPath;
        return false;
    }
    virtual void commitDeleteRow(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView;
        (void)indexPath;
    }
};

// Optional operations: every default does nothing (a height below 0 means the table's own).
class TableViewDelegate {
  public:
    virtual ~TableViewDelegate() = default;
    virtual double heightForRow(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView;
        (void)indexPath;
        return -1;
    }
    virtual double heightForHeader(TableView& tableView, int section) {
        (void)tableView;
        (void)section;
        return -1;
    }
    virtual std::unique_ptr<View> viewForHeader(TableView& tableView, int section) {
        (void)tableView;
        (void)section;
        return nullptr;
    }
    virtual void willDisplayCell(TableView& tableView, TableViewCell& cell,
                                 const IndexPath& indexPath) {
        (void)tableView;
        (void)cell;
        (void)indexPath;
    }
    virtual void didSelectRow(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView;
        (void)indexPath;
    }
    virtual void didDeselectRow(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView;
        (void)indexPath;
    }
};

// A list of rows in sections. Rows are made from cells that the data source takes from the
// reuse pool by identifier: only the rows near the visible part exist as cells; a row that
// scrolls far away gives its cell back to the pool for another row (see ItemView).
// reloadData asks the data source again at once.
class TableView : public ItemView<TableViewCell> {
  public:
    enum class Style { Plain, Grouped };
    enum class SeparatorStyle { None, SingleLine };

    explicit TableView(const Rect& frame = Rect(), Style style = Style::Plain);
    ~TableView() override;
    std::string kind() const override { return "table"; }
    Style style() const { return style_; }

    // Not owned; whoever sets them clears them before going away.
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* dataSource) { dataSource_ = dataSource; }
    TableViewDelegate* delegate() const { return tableDelegate_; }
    void setDelegate(TableViewDelegate* delegate) { tableDelegate_ = delegate; }

    // A cell for the data source to fill: from the pool, else made new.
    TableViewCell* dequeueReusableCell(const std::string& identifier) {
        return takeReusableCell(identifier);
    }
    template <class T>
    T* dequeueReusableCell(const std::string& identifier) {
        return dynamic_cast<T*>(dequeueReusableCell(identifier));
    }

    void reloadRows(const std::vector<IndexPath>& indexPaths) { reloadCells(indexPaths); }
    // The data source has already changed; the rows are laid out again.
    void deleteRows(const std::vector<IndexPath>& indexPaths);
    void insertRows(const std::vector<IndexPath>& indexPaths);

    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRows(int section) const;
    TableViewCell* cellForRow(const IndexPath& indexPath) const { return shownCell(indexPath); }
    Rect rectForRow(const IndexPath& indexPath) const;
    void scrollToRow(const IndexPath& indexPath, bool animated = false);

    // Selection from code fires no delegate call.
    std::optional<IndexPath> indexPathForSelectedRow() const { return selectedItem(); }
    void selectRow(const IndexPath& indexPath, bool animated = false);
    void deselectRow(const IndexPath& indexPath, bool animated = false);
    // What a tap on a row does: select it and tell the delegate.
    void selectRowByUser(const IndexPath& indexPath) { selectItemByUserAt(indexPath); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double height);
    SeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(SeparatorStyle style);
    const Color& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& color);

    // Views above the first and below the last section, owned by the table.
    View* tableHeaderView() const { return header_; }
    void setTableHeaderView(std::unique_ptr<View> view);
    View* tableFooterView() const { return footer_; }
    void setTableFooterView(std::unique_ptr<View> view);

    // Closes the swipe buttons of every row but one.
    void hideSwipes(const TableViewCell* except = nullptr);

  protected:
    void describeContent(nlohmann::json& out) const override;

    void layoutItems() override;
    int sectionCount() const override { return numberOfSections(); }
    int itemCount(int section) const override { return numberOfRows(section); }
    Rect cellFrame(const IndexPath& indexPath) const override;
    bool isNearVisiblePart(const IndexPath& indexPath, const Rect& visible) const override;
    // Cells take the table's width: only a new width lays the rows out again.
    bool needsLayoutAfterResize(Size oldSize) const override;
    bool hasDataSource() const override { return dataSource_ != nullptr; }
    TableViewCell* cellFromDataSource(const IndexPath& indexPath) override;
    void willDisplay(TableViewCell& cell, const IndexPath& indexPath) override;
    void didSelect(const IndexPath& indexPath) override;
    void didDeselect(const IndexPath& indexPath) override;
    std::unique_ptr<TableViewCell> makePlainCell(const std::string& identifier) override;
    void prepareCellForReuse(TableViewCell& cell) override;
    void reportMissingCell(const IndexPath& indexPath) override;
    const char* reloadName() const override { return "TableView::reloadData"; }

  private:
    struct Section {
        double headerY = 0, headerHeight = 0;
        View* headerView = nullptr;
        std::vector<double> rowY, rowHeight;
    };
    void updateDeleteButton(TableViewCell& cell, const IndexPath& indexPath);

    Style style_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* tableDelegate_ = nullptr;
    std::vector<Section> sections_;
    double rowHeight_ = 44;
    double headerHeight_ = 28;
    SeparatorStyle separatorStyle_ = SeparatorStyle::SingleLine;
    Color separatorColor_ = Color::white(0.78);
    View* header_ = nullptr;
    View* footer_ = nullptr;
};

}  // namespace sondrift::ui
