/*
 * Declares the collection cell, a View with a reuse identifier, a content view for subclasses,
 * selected and highlighted flags, and the index path of the item it shows. CollectionView and
 * ItemView are friends so they can reach the private state, such as indexPath_. The cell uses that
 * path to send taps back to its collection.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/ui/IndexPath.h"
#include "platform/ui/View.h"

namespace sondrift::ui {

class CollectionView;

// An item of a collection view: a content view that subclasses fill, a selected state and a
// background view for the selection.
class CollectionViewCell : public View {
  public:
    explicit CollectionViewCell(std::string reuseIdentifier = {});
    std::string kind() const override { return "cell"; }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    View* contentView() const { return content_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // A hook with an empty default, for subclasses to clear their content when the cell is reused.
    virtual void prepareForReuse() {}

    CollectionView* collectionView() const;
    std::optional<IndexPath> indexPath() const { return indexPath_; }

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    // The collection classes need the private fields, such as indexPath_, which has no public
    // setter.
    friend class CollectionView;
    template <class>
    friend class ItemView;
    std::string reuseIdentifier_;
    View* content_ = nullptr;
    bool selected_ = false;
    bool highlighted_ = false;
    // Empty until set by one of the friend classes; while it is empty, a tap is not turned into a
    // selection.
    std::optional<IndexPath> indexPath_;
};

}  // namespace sondrift::ui
