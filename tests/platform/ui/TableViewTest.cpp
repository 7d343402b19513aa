/*
 * Exercises a table view with a hundred 44-point rows, shown in a 440-point-high frame under a
 * navigation controller. The view controller is both the table's data source and its delegate. The
 * fixture lays the window out with describe, because laying the table out is what loads its rows.
 * The tests check that only rows near the visible part get cells and that scrolled-away cells are
 * reused. They also cover how taps, selection from code and reloads reach the delegate, how swiped
 * rows reveal their right buttons one row at a time, and how editable rows offer and commit a
 * delete.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "tests/support/TestScreen.h"
#include "platform/ui/Window.h"

using namespace sondrift;
using namespace sondrift::ui;

namespace {

// Counts prepareForReuse calls so a test can tell that a dequeued cell was reused rather than
// newly made.
class NumberCell : public TableViewCell {
  public:
    explicit NumberCell(const std::string& id) : TableViewCell(Style::Default, id) {}
    void prepareForReuse() override { ++reuses; }
    int reuses = 0;
};

class Numbers : public ViewController, public TableViewDataSource, public TableViewDelegate {
  public:
    int rows = 100;
    std::vector<IndexPath> selected;
    TableView* table = nullptr;

    void viewDidLoad() override {
        table = view()->add<TableView>(Rect(0, 64, 375, 440));
        table->registerCell<NumberCell>("number");
        table->setDataSource(this);
        table->setDelegate(this);
    }
    int numberOfRows(TableView&, int) override { return rows; }
    TableViewCell* cellForRow(TableView& t, const IndexPath& ip) override {
        auto* cell = t.dequeueReusableCell<NumberCell>("number");
        cell->textLabel()->setText("Row " + std::to_string(ip.row));
        return cell;
    }
    // The delegate deselects the row at once, with animation, so no row stays selected after a
    // tap; the test checks this through indexPathForSelectedRow.
    void didSelectRow(TableView& t, const IndexPath& ip) override {
        selected.push_back(ip);
        t.deselectRow(ip, true);
    }
};

struct TableFixture : ::testing::Test {
    TestScreen screen;
    std::shared_ptr<Numbers> numbers = std::make_shared<Numbers>();

    void SetUp() override {
        Window::main().setRootViewController(std::make_shared<NavigationController>(numbers));
        screen.runUntilIdle();
        Window::main().describe();  // lays the table out, which loads it
    }
};

}  // namespace

TEST_F(TableFixture, OnlyRowsNearTheVisiblePartHaveCellsAndScrollingReusesThem) {
    TableView* table = numbers->table;
    // 100 rows of 44 points give 4400, and 440 / 44 gives the 10 visible cells checked below.
    EXPECT_EQ(table->contentSize().height, 4400);
    ASSERT_NE(table->cellForRow({0, 0}), nullptr);
    EXPECT_EQ(table->cellForRow({0, 50}), nullptr);
    size_t made = table->cellsMade();
    // At most 21 cells exist for 100 rows, which is why row 50, far below the 440-point frame, has
    // none.
    EXPECT_LE(made, 21u);
    EXPECT_EQ(table->visibleCells().size(), 10u);

    // At offset 2000 the top visible row is 2000 / 44, about 45, so row 50 is on screen and row 0
    // is far above it.
    EXPECT_EQ(screen.input(table, "scroll", {{"x", 0}, {"y", 2000}}), std::nullopt);
    EXPECT_EQ(table->contentOffset().y, 2000);
    TableViewCell* row50 = table->cellForRow({0, 50});
    ASSERT_NE(row50, nullptr);
    EXPECT_EQ(row50->textLabel()->text(), "Row 50");
    EXPECT_EQ(table->cellForRow({0, 0}), nullptr);
    EXPECT_LE(table->cellsMade(), 2 * made) << "cells of rows scrolled away serve the new rows";
    EXPECT_GT(static_cast<NumberCell*>(row50)->reuses, 0);

    // An offset of 1e9 is clamped to content height minus frame height, 4400 - 440 = 3960.
    EXPECT_EQ(screen.input(table, "scroll", {{"x", 0}, {"y", 1e9}}), std::nullopt);
    EXPECT_EQ(table->contentOffset().y, 4400 - 440) << "the offset stays within the content";
}

TEST_F(TableFixture, TapSelectsTheRowAndReloadAsksAgain) {
    TableView* table = numbers->table;
    TableViewCell* cell = table->cellForRow({0, 3});
    ASSERT_NE(cell, nullptr);
    // The tap lands on the label inside the cell, not on the cell itself, and still selects the
    // row.
    EXPECT_EQ(screen.tap(cell->textLabel()), std::nullopt) << "a tap on the label selects the row";
    ASSERT_EQ(numbers->selected.size(), 1u);
    EXPECT_EQ(numbers->selected[0].row, 3);
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value()) << "the delegate deselected it";

    table->selectRow({0, 4});
    EXPECT_EQ(numbers->selected.size(), 1u) << "selection from code tells nobody";

    // Reloading asks the data source again: 2 rows give 88 points and 2 visible cells, and 0 rows
    // give none.
    numbers->rows = 2;
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(0), 2);
    EXPECT_EQ(table->contentSize().height, 88);
    EXPECT_EQ(table->cellForRow({0, 3}), nullptr);
    EXPECT_EQ(table->visibleCells().size(), 2u);

    numbers->rows = 0;
    table->reloadData();
    EXPECT_TRUE(table->visibleCells().empty());
}

TEST_F(TableFixture, SwipeRevealsTheRightButtonsOfOneRowAtATime) {
    TableView* table = numbers->table;
    std::vector<size_t> pressed;
    for (int row : {0, 1}) {
        TableViewCell* cell = table->cellForRow({0, row});
        std::vector<std::unique_ptr<Button>> buttons;
        for (int i = 0; i < 4; ++i) buttons.push_back(std::make_unique<Button>());
        cell->setRightButtons(std::move(buttons));
        // Each button tap reports its index; after this handler returns true the row is closed, as
        // the checks below expect.
        cell->onRightButtonTapped = [&](size_t index) {
            pressed.push_back(index);
            return true;
        };
    }
    TableViewCell* first = table->cellForRow({0, 0});
    TableViewCell* second = table->cellForRow({0, 1});
    // Right buttons take no taps while their row is closed, so this tap is refused.
    EXPECT_TRUE(screen.tap(first->rightButtons()[3]).has_value()) << "hidden until swiped";
    EXPECT_EQ(screen.input(first, "swipe", "left"), std::nullopt);
    EXPECT_TRUE(first->isSwipeOpen());
    EXPECT_EQ(screen.input(second, "swipe", "left"), std::nullopt);
    EXPECT_FALSE(first->isSwipeOpen()) << "another row's swipe closes the first";
    // Laying the window out places the second row's revealed buttons before they are tapped.
    Window::main().describe();
    EXPECT_EQ(screen.tap(second->rightButtons()[3]), std::nullopt);
    EXPECT_EQ(pressed, (std::vector<size_t>{3}));
    EXPECT_FALSE(second->isSwipeOpen());
    // An upward swipe is refused.
    EXPECT_TRUE(screen.input(second, "swipe", "up").has_value());
}

namespace {

// Rows whose number is even can be deleted by a swipe.
class EvenRowsDeletable : public Numbers {
  public:
    // Row values start as 0..99; each delete removes one entry, so from then on a row's index and
    // its value can differ.
    std::vector<int> values;
    std::vector<IndexPath> committed;

    // values is filled before the base creates the table and installs this controller as data
    // source, so any row count asked for during that setup already sees all 100 values.
    void viewDidLoad() override {
        for (int i = 0; i < rows; ++i) values.push_back(i);
        Numbers::viewDidLoad();
    }
    int numberOfRows(TableView&, int) override { return static_cast<int>(values.size()); }
    TableViewCell* cellForRow(TableView& t, const IndexPath& ip) override {
        auto* cell = t.dequeueReusableCell<NumberCell>("number");
        cell->textLabel()->setText("Row " + std::to_string(values[ip.row]));
        return cell;
    }
    // Editability follows the row's value, not its index, so it stays correct after deletions
    // shift the rows.
    bool canEditRow(TableView&, const IndexPath& ip) override { return values[ip.row] % 2 == 0; }
    // The value is erased before deleteRows, so the new count the table reads through numberOfRows
    // already matches: 100 becomes 99.
    void commitDeleteRow(TableView& t, const IndexPath& ip) override {
        committed.push_back(ip);
        values.erase(values.begin() + ip.row);
        t.deleteRows({ip});
    }
};

}  // namespace

TEST(TableSwipeToDelete, EditableRowsOfferDeleteAndCommitTheirCurrentRow) {
    TestScreen screen;
    auto rows = std::make_shared<EvenRowsDeletable>();
    Window::main().setRootViewController(std::make_shared<NavigationController>(rows));
    screen.runUntilIdle();
    Window::main().describe();
    TableView* table = rows->table;

    TableViewCell* odd = table->cellForRow({0, 1});
    EXPECT_TRUE(odd->rightButtons().empty());
    // A row with nothing to reveal refuses the swipe.
    EXPECT_TRUE(screen.input(odd, "swipe", "left").has_value()) << "nothing to reveal";

    TableViewCell* even = table->cellForRow({0, 2});
    // An editable row that has no buttons of its own gets a single Delete button.
    ASSERT_EQ(even->rightButtons().size(), 1u);
    EXPECT_EQ(even->rightButtons()[0]->titleForState(Button::State::Normal), "Delete");
    ASSERT_EQ(screen.input(even, "swipe", "left"), std::nullopt);
    Window::main().describe();
    ASSERT_EQ(screen.tap(even->rightButtons()[0]), std::nullopt);
    ASSERT_EQ(rows->committed.size(), 1u);
    EXPECT_EQ(rows->committed[0], (IndexPath{0, 2}));
    EXPECT_EQ(table->numberOfRows(0), 99);
    // After value 2 is deleted, value 3 moves up into row 2.
    EXPECT_EQ(table->cellForRow({0, 2})->textLabel()->text(), "Row 3");

    // Cells move between rows as the table scrolls: each row gets the button it should have.
    table->setContentOffset({0, 44.0 * 50});
    Window::main().describe();
    // At offset 2200 the top row is 50, which now holds value 51; every visible cell, reused or
    // not, must show the button count for its current row's value.
    for (TableViewCell* cell : table->visibleCells()) {
        const int value = rows->values[cell->indexPath()->row];
        EXPECT_EQ(cell->rightButtons().size(), value % 2 == 0 ? 1u : 0u) << value;
    }
    // This test has no fixture, so it resets the main window itself.
    Window::main().reset();
}
