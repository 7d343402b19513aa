/*
 * Builds a table row whose labels and image view live in a content view that layoutSubviews places
 * by style, margin and accessory width. Swipe buttons sit behind the content at the right edge;
 * opening the swipe moves the content and the selected background left by the buttons' total
 * width. Selection shows the selected background and highlights every image view below the content
 * and accessory views. handleInput turns swipe and tap actions into these state changes, or into a
 * user selection through the owning table.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/TableView.h"

namespace sondrift::ui {
namespace {
constexpr double kMargin = 15;
constexpr double kAccessoryWidth = 30;
constexpr double kSwipeButtonWidth = 75;

void highlightImages(View& view, bool highlighted) {
    // Recurses through the whole subtree, so image views nested at any depth switch to or from
    // their highlighted image.
    if (auto* image = dynamic_cast<ImageView*>(&view)) image->setHighlighted(highlighted);
    for (const auto& child : view.subviews()) highlightImages(*child, highlighted);
}
}  // namespace

TableViewCell::TableViewCell(Style style, std::string reuseIdentifier)
    : View(Rect(0, 0, 375, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::whiteColor());
    setClipsToBounds(true);
    // The content view fills the cell and resizes with it; the lazily made labels and image view
    // all go into it.
    content_ = add<View>(bounds());
    content_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
}

Label* TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = content_->add<Label>();
        textLabel_->setFont(Font::system(style_ == Style::Subtitle ? 17 : 17));
        // A new label has no frame until the next layout, so a layout is requested; the detail
        // label and image view do the same.
        setNeedsLayout();
    }
    return textLabel_;
}

Label* TableViewCell::detailTextLabel() {
    if (!detailLabel_) {
        detailLabel_ = content_->add<Label>();
        // Subtitle gets a small detail font under the title; Value1 gets grey, right-aligned
        // detail text.
        detailLabel_->setFont(Font::system(style_ == Style::Subtitle ? 12 : 17));
        detailLabel_->setTextColor(style_ == Style::Value1 ? Color::gray() : Color::black());
        if (style_ == Style::Value1) detailLabel_->setTextAlignment(TextAlignment::Right);
        setNeedsLayout();
    }
    return detailLabel_;
}

ImageView* TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = content_->add<ImageView>();
        imageView_->setContentMode(ContentMode::ScaleAspectFit);
        setNeedsLayout();
    }
    return imageView_;
}

void TableViewCell::setAccessoryType(Accessory accessory) {
    if (accessory == accessory_) return;
    accessory_ = accessory;
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::unique_ptr<View> view) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = view ? addSubview(std::move(view)) : nullptr;
    // A view set while the cell is selected starts highlighted.
    if (accessoryView_) highlightImages(*accessoryView_, selected_);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::unique_ptr<View> view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    // Index 0 puts the view behind the content view.
    selectedBackgroundView_ = view ? insertSubview(std::move(view), 0) : nullptr;
    if (selectedBackgroundView_) {
        selectedBackgroundView_->setFrame(bounds());
        selectedBackgroundView_->setHidden(!selected_);
    }
    setNeedsLayout();
}

void TableViewCell::setSelectionStyle(SelectionStyle style) {
    if (style == selectionStyle_) return;
    selectionStyle_ = style;
    changed();
}

void TableViewCell::setSelected(bool selected, bool) {
    // The same value returns early, so no highlight walk or change notice runs.
    if (selected == selected_) return;
    selected_ = selected;
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!selected);
    highlightImages(*content_, selected);
    if (accessoryView_) highlightImages(*accessoryView_, selected);
    changed();
}

TableView* TableViewCell::tableView() const {
    return dynamic_cast<TableView*>(superview());
}

void TableViewCell::setRightButtons(std::vector<std::unique_ptr<Button>> buttons) {
    for (Button* button : rightButtons_) button->removeFromSuperview();
    rightButtons_.clear();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (!buttons[i]) continue;
        // Inserted at index 0, the buttons lie below the content view and stay hidden until the
        // swipe opens.
        Button* button = insertSubview(std::move(buttons[i]), 0);
        if (button->frame().width() <= 0)
            button->setSize(Size{kSwipeButtonWidth, frame().height()});
        button->setHidden(!swipeOpen_);
        // The index counts only the buttons kept, so null entries leave no gap: {A, null, B} gives
        // A index 0 and B index 1.
        size_t index = rightButtons_.size();
        button->onTap = [this, index] {
            bool hide = true;
            if (onRightButtonTapped) {
                auto handler = onRightButtonTapped;  // the handler may reload the table
                hide = handler(index);
            }
            // Without a handler the buttons hide after a tap; a handler returning false keeps them
            // shown.
            if (hide) hideSwipe(true);
        };
        rightButtons_.push_back(button);
    }
    // With no buttons the swipe cannot stay open.
    if (rightButtons_.empty()) swipeOpen_ = false;
    setNeedsLayout();
}

double TableViewCell::rightButtonsWidth() const {
    double width = 0;
    for (Button* button : rightButtons_) width += button->frame().width();
    return width;
}

void TableViewCell::showSwipe(bool) {
    if (rightButtons_.empty() || swipeOpen_) return;
    // Other rows of the same table are closed first.
    if (TableView* table = tableView()) table->hideSwipes(this);
    swipeOpen_ = true;
    for (Button* button : rightButtons_) button->setHidden(false);
    setNeedsLayout();
}

void TableViewCell::hideSwipe(bool) {
    if (!swipeOpen_) return;
    swipeOpen_ = false;
    for (Button* button : rightButtons_) button->setHidden(true);
    setNeedsLayout();
}

InputResult TableViewCell::handleInput(const std::string& action, const nlohmann::json& value) {
    if (action == "swipe") {
        // Any value other than the strings "left" and "right" is an error, not unhandled.
        if (!value.is_string() || (value != "left" && value != "right")) {
            return InputResult::error("\"swipe\" needs \"left\" or \"right\"");
        }
        if (value == "left") {
            // A left swipe on a row without buttons is reported unhandled.
            if (rightButtons_.empty()) return InputResult::unhandled();
            showSwipe(true);
        } else {
            hideSwipe(true);
        }
        return InputResult::handled();
    }
    if (action == "tap") {
        if (swipeOpen_) {
            // A tap on an open row closes it, as on the phone.
            hideSwipe(true);
            return InputResult::handled();
        }
        TableView* table = tableView();
        // A cell outside a table or without a row, as in the pool, falls back to View's handling.
        if (!table || !indexPath_) return View::handleInput(action, value);
        table->selectRowByUser(*indexPath_);
        return InputResult::handled();
    }
    return View::handleInput(action, value);
}

void TableViewCell::layoutSubviews() {
    double width = frame().width(), height = frame().height();
    // A 375-wide open row with one 75-wide button moves the content to x -75 and puts the button
    // at x 300.
    double shift = swipeOpen_ ? rightButtonsWidth() : 0;
    content_->setFrame(Rect(-shift, 0, width, height));
    double x = width - shift;
    for (Button* button : rightButtons_) {
        button->setFrame(Rect(x, 0, button->frame().width(), height));
        x += button->frame().width();
    }
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(Rect(-shift, 0, width, height));
    // The accessory type reserves 30 points; an accessory view replaces that with its own width
    // plus half a margin.
    double accessoryWidth = accessory_ == Accessory::None ? 0 : kAccessoryWidth;
    if (accessoryView_) {
        Size size = accessoryView_->frame().size;
        // The accessory view is centred vertically, one margin from the right edge, and moves left
        // with an open swipe.
        accessoryView_->setFrame(
            Rect(width - shift - kMargin - size.width, (height - size.height) / 2, size.width,
                 size.height));
        accessoryWidth = size.width + kMargin / 2;
    }
    double left = kMargin;
    double right = width - kMargin - accessoryWidth;
    if (imageView_ && imageView_->image()) {
        Size size = imageView_->image()->size();
        double h = std::min(size.height, height);
        // The image keeps its aspect and is no taller than the row: a 60×60 image in a 44-high row
        // becomes 44×44, and the text starts at 15 + 44 + 15 = 74.
        double w = size.height > 0 ? size.width * h / size.height : 0;
        imageView_->setFrame(Rect(kMargin, (height - h) / 2, w, h));
        left = kMargin + w + kMargin;
    } else if (imageView_) {
        // An image view without an image gets an empty frame, and the text keeps the left margin.
        imageView_->setFrame(Rect(kMargin, 0, 0, 0));
    }
    // Clamped at 0, so a narrow row never gives the labels a negative width.
    double textWidth = std::max(0.0, right - left);
    switch (style_) {
        case Style::Subtitle:
            // Subtitle puts the title in the 21 points above the middle and the detail in the 16
            // below it.
            if (textLabel_) textLabel_->setFrame(Rect(left, height / 2 - 21, textWidth, 21));
            if (detailLabel_) detailLabel_->setFrame(Rect(left, height / 2, textWidth, 16));
            break;
        case Style::Value1:
        case Style::Value2:
            // Value1 and Value2 split the text width in half between the two labels.
            if (textLabel_) textLabel_->setFrame(Rect(left, 0, textWidth / 2, height));
            if (detailLabel_)
                detailLabel_->setFrame(Rect(left + textWidth / 2, 0, textWidth / 2, height));
            break;
        default:
            if (textLabel_) textLabel_->setFrame(Rect(left, 0, textWidth, height));
            // Default style gives the detail label an empty frame.
            if (detailLabel_) detailLabel_->setFrame(Rect(left, 0, 0, 0));
            break;
    }
}

void TableViewCell::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    out["selected"] = selected_;
    if (!reuseIdentifier_.empty()) out["reuseIdentifier"] = reuseIdentifier_;
    if (indexPath_) out["indexPath"] = {{"section", indexPath_->section}, {"row", indexPath_->row}};
    // The names follow the order of the Accessory enum, whose value is the index.
    static const char* const kAccessories[] = {"none", "disclosure", "checkmark", "detail"};
    out["accessory"] = kAccessories[static_cast<int>(accessory_)];
    out["selectionStyle"] = selectionStyle_ == SelectionStyle::None ? "none" : "default";
    // swipeOpen is written only for rows that have swipe buttons.
    if (!rightButtons_.empty()) out["swipeOpen"] = swipeOpen_;
}

}  // namespace sondrift::ui
