#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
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
// scrolls far away gives its cell back to the pool for another row. reloadData asks the data
// source again at once.
class TableView : public ScrollView {
  public:
    enum class Style { Plain, Grouped };
    enum class SeparatorStyle { None, SingleLine };
    using CellFactory =
        std::function<std::unique_ptr<TableViewCell>(const std::string& identifier)>;

    explicit TableView(const Rect& frame = Rect(), Style style = Style::Plain);
    ~TableView() override;
    std::string kind() const override { return "table"; }
    Style style() const { return style_; }

    // Not owned; whoever sets them clears them before going away.
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* dataSource) { dataSource_ = dataSource; }
    TableViewDelegate* delegate() const { return tableDelegate_; }
    void setDelegate(TableViewDelegate* delegate) { tableDelegate_ = delegate; }

    // Cells of a class for an identifier; an identifier without one gets plain cells.
    void registerCell(const std::string& identifier, CellFactory factory);
    template <class T>
    void registerCell(const std::string& identifier) {
        registerCell(identifier, [](const std::string& id) { return std::make_unique<T>(id); });
    }
    // A cell for the data source to fill: from the pool, else made new.
    TableViewCell* dequeueReusableCell(const std::string& identifier);
    template <class T>
    T* dequeueReusableCell(const std::string& identifier) {
        return dynamic_cast<T*>(dequeueReusableCell(identifier));
    }

    void reloadData();
    void reloadRows(const std::vector<IndexPath>& indexPaths);
    // The data source has already changed; the rows are laid out again.
    void deleteRows(const std::vector<IndexPath>& indexPaths);
    void insertRows(const std::vector<IndexPath>& indexPaths);

    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRows(int section) const;
    TableViewCell* cellForRow(const IndexPath& indexPath) const;
    std::vector<TableViewCell*> visibleCells() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    Rect rectForRow(const IndexPath& indexPath) const;
    void scrollToRow(const IndexPath& indexPath, bool animated = false);

    // Selection from code fires no delegate call.
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRow(const IndexPath& indexPath, bool animated = false);
    void deselectRow(const IndexPath& indexPath, bool animated = false);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    // What a tap on a row does: select it and tell the delegate.
    void selectRowByUser(const IndexPath& indexPath);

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

    // Cells made so far (shown and pooled), for tests of reuse.
    size_t cellsMade() const { return cellsMade_; }

  protected:
    void describeContent(nlohmann::json& out) const override;
    void contentOffsetDidChange() override;
    void didChangeSize(Size oldSize) override;

  public:
    void layoutSubviews() override;

  private:
    struct Section {
        double headerY = 0, headerHeight = 0;
        View* headerView = nullptr;
        std::vector<double> rowY, rowHeight;
    };
    void computeLayout();
    void updateVisibleCells();
    void enqueue(TableViewCell* cell);
    void enqueueAll();
    void updateDeleteButton(TableViewCell& cell, const IndexPath& indexPath);

    Style style_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* tableDelegate_ = nullptr;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::unique_ptr<TableViewCell>>> pool_;
    std::vector<std::unique_ptr<TableViewCell>> handedOut_;
    std::map<IndexPath, TableViewCell*> shown_;
    std::vector<Section> sections_;
    std::optional<IndexPath> selected_;
    bool allowsSelection_ = true;
    double rowHeight_ = 44;
    double headerHeight_ = 28;
    SeparatorStyle separatorStyle_ = SeparatorStyle::SingleLine;
    Color separatorColor_ = Color::white(0.78);
    View* header_ = nullptr;
    View* footer_ = nullptr;
    bool loaded_ = false;
    bool updating_ = false;
    size_t cellsMade_ = 0;
};

}  // namespace sondrift::ui
