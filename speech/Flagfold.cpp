/*
 * Unfolds a table of names and pictures from a button's edge inside the button's superview, and
 * writes the picked row onto that button. showDropDown builds the view and its table, makes itself
 * the table's data source and delegate, and animates the frame from height 0 to the requested
 * height. hideDropDown animates back to height 0 from the button's current frame and the stored
 * direction. The table drives numberOfRows, cellForRow and didSelectRow; didSelectRow folds the
 * list, sets the button's title and flag, and only then tells the delegate through myDelegate.
 * table_ and imgView_ point at subviews owned elsewhere, and the destructor unhooks the table from
 * this object.
 */
#include "speech/Flagfold.h"

#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace sondrift::speech {

Flagfold* Flagfold::showDropDown(ui::Button& b, const double& height,
                                 std::vector<std::string> names, std::vector<ui::ImagePtr> images,
                                 const std::string& direction) {
    ui::View* parent = b.superview();
    // Without a superview there is nowhere to put the list, so nothing is made and callers get
    // nullptr.
    if (!parent) return nullptr;
    // The unique_ptr owns the new view only until the superview takes it below; self stays valid
    // afterwards because the superview keeps the object alive.
    std::unique_ptr<Flagfold> made(new Flagfold());
    Flagfold* self = made.get();
    self->btnSender_ = &b;
    self->animationDirection_ = direction;
    self->list_ = std::move(names);
    self->imageList_ = std::move(images);

    const ui::Rect button = b.frame();
    const double x = button.x(), y = button.y(), w = button.width(), h = button.height();
    ui::View::Shadow shadow;
    shadow.opacity = 0.5;
    shadow.radius = 5;
    // The list starts at height 0 on the button's top edge ("up") or bottom edge ("down") and the
    // animation grows it. Example: a button at y 200 with h 35 and height 300 gives "down" y 235 →
    // y 235 h 300, and "up" y 200 → y -100 h 300.
    if (direction == "up") {
        self->setFrame(ui::Rect(x, y, w, 0));
        shadow.offset = {-5, -5};
    } else if (direction == "down") {
        self->setFrame(ui::Rect(x, y + h, w, 0));
        shadow.offset = {-5, 5};
    }
    // Clipping is off so the shadow can be drawn outside the view's bounds.
    self->setClipsToBounds(false);
    self->setCornerRadius(8);
    self->setShadow(shadow);

    // The table also starts at height 0 and grows together with the view inside the animation.
    auto table = std::make_unique<ui::TableView>(ui::Rect(0, 0, w, 0));
    table->setDelegate(self);
    table->setDataSource(self);
    table->setCornerRadius(5);
    table->setBackgroundColor(ui::Color(0.239, 0.239, 0.239, 1));
    table->setSeparatorStyle(ui::TableView::SeparatorStyle::SingleLine);
    table->setSeparatorColor(ui::Color::gray());
    table->registerCell(kCellIdentifier, [](const std::string& identifier) {
        auto cell =
            std::make_unique<ui::TableViewCell>(ui::TableViewCell::Style::Default, identifier);
        cell->textLabel()->setFont(ui::Font::system(15));
        cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
        return cell;
    });

    // The block takes the table's raw pointer before the unique_ptr is moved into the view; the
    // move transfers ownership but does not relocate the object, so the pointer stays good.
    ui::View::animate(kAnimationSeconds,
                      [self, table = table.get(), direction, x, y, w, h, height] {
                          if (direction == "up")
                              self->setFrame(ui::Rect(x, y - height, w, height));
                          else if (direction == "down")
                              self->setFrame(ui::Rect(x, y + h, w, height));
                          table->setFrame(ui::Rect(0, 0, w, height));
                      });
    parent->addSubview(std::move(made));
    self->table_ = self->addSubview(std::move(table));
    return self;
}

Flagfold::~Flagfold() {
    // The table's data-source and delegate pointers are cleared so the table keeps no pointer to
    // this object while it is torn down.
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

// The button's frame is read now rather than reused from showDropDown, so the list folds toward
// wherever the button currently is.
void Flagfold::hideDropDown(ui::Button& b) {
    const ui::Rect button = b.frame();
    const double x = button.x(), y = button.y(), w = button.width(), h = button.height();
    ui::View::animate(kAnimationSeconds, [this, x, y, w, h] {
        if (animationDirection_ == "up")
            setFrame(ui::Rect(x, y, w, 0));
        else if (animationDirection_ == "down")
            setFrame(ui::Rect(x, y + h, w, 0));
        if (table_) table_->setFrame(ui::Rect(0, 0, w, 0));
    });
}

int Flagfold::numberOfSections(ui::TableView&) {
    return 1;
}

// The row count comes from the names alone; the image list may be shorter, and cellForRow and
// didSelectRow bounds-check it.
int Flagfold::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(list_.size());
}

double Flagfold::heightForRow(ui::TableView&, const ui::IndexPath&) {
    return kRowHeight;
}

ui::TableViewCell* Flagfold::cellForRow(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    // The cell comes from the factory registered under kCellIdentifier in showDropDown, so it
    // already has the centred 15-point font.
    ui::TableViewCell* cell = tableView.dequeueReusableCell(kCellIdentifier);
    const auto row = static_cast<std::size_t>(indexPath.row);
    cell->textLabel()->setText(row < list_.size() ? list_[row] : std::string());
    // A row beyond the pictures has none.
    cell->imageView()->setImage(row < imageList_.size() ? imageList_[row] : nullptr);
    cell->textLabel()->setTextColor(ui::Color::black());
    cell->setSelectionStyle(ui::TableViewCell::SelectionStyle::Default);
    return cell;
}

void Flagfold::didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    if (!btnSender_) return;
    ui::Button& button = *btnSender_;
    hideDropDown(button);
    const auto row = static_cast<std::size_t>(indexPath.row);
    // The title is taken from the visible cell's label, then from the list, then falls back to
    // empty when the row is out of range.
    ui::TableViewCell* cell = tableView.cellForRow(indexPath);
    const std::string title = cell && cell->textLabel() ? cell->textLabel()->text()
                              : row < list_.size()      ? list_[row]
                                                        : std::string();
    button.setTitle(title, ui::Button::State::Normal);

    // The flag on the button: whatever picture it showed goes first.
    std::vector<ui::View*> old;
    // Image views are collected first and removed afterwards, because removing them during the
    // loop would change the subview list being walked.
    for (const auto& subview : button.subviews())
        if (dynamic_cast<ui::ImageView*>(subview.get())) old.push_back(subview.get());
    for (ui::View* view : old) view->removeFromSuperview();
    auto image =
        std::make_unique<ui::ImageView>(ui::Rect(5, 5, kButtonImageSize, kButtonImageSize));
    image->setImage(row < imageList_.size() ? imageList_[row] : nullptr);
    image->setContentMode(ui::ContentMode::ScaleAspectFit);
    imgView_ = button.addSubview(std::move(image));
    // The delegate is told last, so it already sees the new title and flag on the button.
    myDelegate();
}

void Flagfold::myDelegate() {
    if (delegate_) delegate_->flagfoldDelegateMethod(*this);
}

}  // namespace sondrift::speech
