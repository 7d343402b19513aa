/*
 * Tests CollectionView's flow layout through a view controller that is both its data source and
 * its delegate. It checks item frames and content size for vertical and horizontal scrolling, and
 * that cells are made only for items near the visible area and are reused while scrolling. It also
 * checks that a tap reaches the delegate while selection from code does not, and what an empty
 * reload leaves.
 */
#include <gtest/gtest.h>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "tests/support/TestScreen.h"
#include "platform/ui/Window.h"

using namespace sondrift;
using namespace sondrift::ui;

namespace {

// A cell with one label. The collection makes it through registerCell, and cellForItem fills it
// in.
class EffectCell : public CollectionViewCell {
  public:
    explicit EffectCell(const std::string& id) : CollectionViewCell(id) {
        name = contentView()->add<Label>(Rect(0, 0, 90, 20));
    }
    Label* name;
};

class Effects : public ViewController,
                public CollectionViewDataSource,
                public CollectionViewDelegate {
  public:
    // numberOfItems reads this on each reload, so a test changes it and then calls reloadData.
    int count = 21;
    std::vector<int> tapped;
    CollectionView* collection = nullptr;

    void viewDidLoad() override {
        collection = view()->add<CollectionView>(Rect(0, 300, 375, 300));
        collection->setItemSize({90, 90});
        collection->setMinimumInteritemSpacing(10);
        collection->setMinimumLineSpacing(10);
        collection->setSectionInset({10, 10, 10, 10});
        collection->registerCell<EffectCell>("effect");
        collection->setDataSource(this);
        collection->setDelegate(this);
    }
    int numberOfItems(CollectionView&, int) override { return count; }
    CollectionViewCell* cellForItem(CollectionView& c, const IndexPath& ip) override {
        // dequeueReusableCell hands back a cell of the registered type, either reused or new, so
        // the label text is set again each time.
        auto* cell = c.dequeueReusableCell<EffectCell>("effect", ip);
        cell->name->setText("Effect " + std::to_string(ip.item()));
        return cell;
    }
    void didSelectItem(CollectionView&, const IndexPath& ip) override {
        tapped.push_back(ip.item());
    }
};

}  // namespace

TEST(CollectionViewTest, FlowLayoutFillsLinesAndReusesCellsWhileScrolling) {
    TestScreen screen;
    auto effects = std::make_shared<Effects>();
    Window::main().setRootViewController(effects);
    screen.runUntilIdle();
    Window::main().describe();
    CollectionView* c = effects->collection;

    // Three items fit a 355-point line: 10 + 90 + gap + 90 + gap + 90 + 10, the gaps spread.
    EXPECT_EQ(c->frameForItem({0, 0}), Rect(10, 10, 90, 90));
    // The right edge at 365 keeps the 10-point right inset inside the 375-point width: (355 − 270)
    // / 2 gives gaps of 42.5, and 10 + 2 × 90 + 2 × 42.5 + 90 = 365.
    EXPECT_EQ(c->frameForItem({0, 2}).maxX(), 365);
    // The fourth item starts the second line at 10 + 90 + 10 = 110.
    EXPECT_EQ(c->frameForItem({0, 3}), Rect(10, 110, 90, 90));
    // 21 items at three per line make 7 lines, with 6 line gaps between them.
    EXPECT_EQ(c->contentSize().height, 10 + 7 * 90 + 6 * 10 + 10);

    ASSERT_NE(c->cellForItem({0, 0}), nullptr);
    EXPECT_EQ(c->cellForItem({0, 20}), nullptr) << "far items have no cell yet";
    // The number of cells made so far is noted, so the scroll can be shown to make at most three
    // more and reuse the rest.
    size_t made = c->cellsMade();
    EXPECT_EQ(screen.input(c, "scroll", {{"x", 0}, {"y", 1000}}), std::nullopt);
    auto* last = dynamic_cast<EffectCell*>(c->cellForItem({0, 20}));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->name->text(), "Effect 20");
    EXPECT_LE(c->cellsMade(), made + 3);

    // A tap on the label inside the cell selects the item and reaches didSelectItem.
    EXPECT_EQ(screen.tap(last->name), std::nullopt);
    EXPECT_EQ(effects->tapped, (std::vector<int>{20}));
    EXPECT_TRUE(last->isSelected());
    c->selectItem({0, 19});
    EXPECT_EQ(effects->tapped.size(), 1u) << "selection from code tells nobody";

    effects->count = 0;
    c->reloadData();
    EXPECT_TRUE(c->visibleCells().empty());
    // With no items, only the top and bottom insets remain: 10 + 10.
    EXPECT_EQ(c->contentSize().height, 20);
}

TEST(CollectionViewTest, HorizontalCollectionsFillColumns) {
    TestScreen screen;
    auto effects = std::make_shared<Effects>();
    effects->count = 5;
    Window::main().setRootViewController(effects);
    // The frame and direction change after loading, and reloadData follows so that the frames
    // below are computed with both.
    effects->collection->setFrame(Rect(0, 0, 375, 210));
    effects->collection->setScrollDirection(CollectionView::ScrollDirection::Horizontal);
    effects->collection->reloadData();
    CollectionView* c = effects->collection;
    EXPECT_EQ(c->frameForItem({0, 0}).origin, (Point{10, 10}));
    // A 210-point height holds two items per column, 10 + 90 + 10 + 90 + 10; a third would need
    // 310.
    EXPECT_EQ(c->frameForItem({0, 1}).x(), 10) << "the second item goes below the first";
    EXPECT_EQ(c->frameForItem({0, 2}).x(), 110);
    // Five items at two per column make three columns.
    EXPECT_EQ(c->contentSize().width, 10 + 3 * 90 + 2 * 10 + 10);
}
