/*
 * Implements the collection cell. The constructor gives the cell a 50×50 frame and a content view
 * that stretches with it. Each state setter calls changed() only when the value really changes. A
 * tap is forwarded to the owning collection as a user selection. describeContent adds the
 * selection, the reuse identifier and the index path to the view's JSON.
 */
#include "platform/ui/CollectionViewCell.h"

#include "platform/ui/CollectionView.h"

namespace sondrift::ui {

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier)
    : View(Rect(0, 0, 50, 50)), reuseIdentifier_(std::move(reuseIdentifier)) {
    // The content view covers the bounds and resizes with the cell, so subclass content follows
    // any size the layout gives the cell.
    content_ = add<View>(bounds());
    content_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
}

void CollectionViewCell::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    changed();
}

void CollectionViewCell::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    changed();
}

CollectionView* CollectionViewCell::collectionView() const {
    // Null unless the cell's direct superview is a CollectionView.
    return dynamic_cast<CollectionView*>(superview());
}

InputResult CollectionViewCell::handleInput(const std::string& action,
                                            const nlohmann::json& value) {
    if (action == "tap") {
        CollectionView* collection = collectionView();
        // A cell outside a collection, or with no index path, falls through to View's own handling
        // of the tap.
        if (collection && indexPath_) {
            collection->selectItemByUser(*indexPath_);
            return InputResult::handled();
        }
    }
    return View::handleInput(action, value);
}

void CollectionViewCell::describeContent(nlohmann::json& out) const {
    View::describeContent(out);
    out["selected"] = selected_;
    if (!reuseIdentifier_.empty()) out["reuseIdentifier"] = reuseIdentifier_;
    if (indexPath_)
        out["indexPath"] = {{"section", indexPath_->section}, {"item", indexPath_->row}};
}

}  // namespace sondrift::ui
