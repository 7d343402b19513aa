#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace sondrift::ui {

class TableView;

// A row of a table. Its text label, detail label and image view are made on first use, in the
// content view, and placed by the cell's style. A swipeable row can carry buttons on its
// right side that a left swipe reveals (a right swipe, or a swipe on another row, hides them).
class TableViewCell : public View {
  public:
    enum class Style { Default, Value1, Value2, Subtitle };
    enum class Accessory { None, DisclosureIndicator, Checkmark, DetailButton };
    enum class SelectionStyle { None, Default };

    explicit TableViewCell(Style style = Style::Default, std::string reuseIdentifier = {});
    std::string kind() const override { return "cell"; }

    Style style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    View* contentView() const { return content_; }
    Label* textLabel();
    Label* detailTextLabel();
    ImageView* imageView();

    Accessory accessoryType() const { return accessory_; }
    void setAccessoryType(Accessory accessory);
    // A view of its own at the right side of the row, in place of the accessory type's mark
    // (owned by the cell; null removes it).
    View* accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::unique_ptr<View> view);
    // Shown behind the content, with the cell's size, while the cell is selected (owned by
    // the cell; null removes it).
    View* selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::unique_ptr<View> view);
    SelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(SelectionStyle style);
    bool isSelected() const { return selected_; }
    // A selected cell highlights the image views of its content and accessory view, so an
    // image view with a highlighted image shows that one while its row is selected.
    void setSelected(bool selected, bool animated = false);

    // Called before the table hands the cell out again; reset what the last row left.
    virtual void prepareForReuse() {}

    // The table showing the cell and its row there (nothing while in the reuse pool).
    TableView* tableView() const;
    std::optional<IndexPath> indexPath() const { return indexPath_; }

    // Swipe buttons, left to right.
    void setRightButtons(std::vector<std::unique_ptr<Button>> buttons);
    const std::vector<Button*>& rightButtons() const { return rightButtons_; }
    // A right button was tapped (its index); answer true to hide the buttons again.
    std::function<bool(size_t index)> onRightButtonTapped;
    bool isSwipeOpen() const { return swipeOpen_; }
    void showSwipe(bool animated = false);
    void hideSwipe(bool animated = false);

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;
    void layoutSubviews() override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    friend class TableView;
    template <class>
    friend class ItemView;
    double rightButtonsWidth() const;

    Style style_;
    std::string reuseIdentifier_;
    View* content_ = nullptr;
    Label* textLabel_ = nullptr;
    Label* detailLabel_ = nullptr;
    ImageView* imageView_ = nullptr;
    View* accessoryView_ = nullptr;
    View* selectedBackgroundView_ = nullptr;
    Accessory accessory_ = Accessory::None;
    SelectionStyle selectionStyle_ = SelectionStyle::Default;
    bool selected_ = false;
    std::optional<IndexPath> indexPath_;
    std::vector<Button*> rightButtons_;
    bool swipeOpen_ = false;
    // The right button is the table's own "Delete" (swipe to delete), not the owner's.
    bool tableDeleteButton_ = false;
};

}  // namespace sondrift::ui
