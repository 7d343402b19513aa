/*
 * Shows the history store's entries as a table. viewDidLoad fetches every History, newest
 * current_date first, into historyArray_, and the row callbacks index that vector. Selecting a row
 * builds searchString_ and runs the search segue, whose preparation turns the string into a
 * video-search address for the web screen. Deleting a row removes the entry from the store, the
 * vector and the table together before saving.
 */
#include "recognition/HistoryViewController.h"

#include "app/VideoSearchAddress.h"
#include "app/WebViewController.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/services/CoverArt.h"
#include "platform/services/Metadata.h"
#include "platform/services/SharedHistoryStore.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Storyboard.h"
#include "recognition/SongMusicViewController.h"

namespace sondrift::recognition {

HistoryViewController::HistoryViewController(app::AppContextPtr context)
    : ListScreen(std::move(context), "RecognitionHistory", Look::Panel) {}

void HistoryViewController::viewDidLoad() {
    ListScreen::viewDidLoad();
    // Cleared first, so a missing store or a failed fetch leaves an empty list rather than stale
    // rows.
    historyArray_.clear();
    if (auto context = context_->historyStore()) {
        std::string error;
        auto found = context->executeFetchRequest<services::History>(
            services::SortDescriptor{"current_date", false}, &error);
        if (found)
            historyArray_ = std::move(*found);
        else
            core::logLine("The recognition history cannot be read: %s", error.c_str());
    }
    tableView()->reloadData();
}

int HistoryViewController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(historyArray_.size());
}

ui::TableViewCell* HistoryViewController::cellForRow(ui::TableView& tableView,
                                                     const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell(kCellIdentifier);
    // An out-of-range row gets the dequeued cell back unfilled rather than indexing past the
    // vector.
    if (!cell || indexPath.row < 0 || indexPath.row >= static_cast<int>(historyArray_.size()))
        return cell;
    auto& entry = *historyArray_[static_cast<std::size_t>(indexPath.row)];
    auto metadata = entry.metadata();
    std::string text;
    ui::ImagePtr image;
    if (metadata) {
        // An untagged song's row is its title alone, not lines left blank.
        text = songLines({metadata->artist(), metadata->albumTitle(), metadata->trackTitle()});
        if (auto cover = metadata->coverArt(); cover && !cover->data().empty())
            image = ui::Image::fromPNG(cover->data());
    }
    // Entries without metadata, or with empty cover data, fall back to the bundled pulse image.
    if (!image) image = ui::Image::named("pulse.png");
    cell->textLabel()->setText(text);
    cell->imageView()->setImage(std::move(image));
    return cell;
}

void HistoryViewController::didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    tableView.deselectRow(indexPath, false);
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(historyArray_.size())) return;
    auto metadata = historyArray_[static_cast<std::size_t>(indexPath.row)]->metadata();
    // Artist and track title joined by one space, e.g. "Artist Song"; an entry without metadata
    // searches with an empty string.
    searchString_ = metadata ? metadata->artist() + " " + metadata->trackTitle() : std::string();
    performSegue(kSearchSegue);
}

void HistoryViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    if (segue.identifier != kSearchSegue) return;
    if (auto* web = dynamic_cast<app::WebViewController*>(segue.destination.get()))
        if (auto address = app::videoSearchAddress(searchString_)) web->setUrl(*address);
}

bool HistoryViewController::canEditRow(ui::TableView&, const ui::IndexPath&) {
    return true;
}

void HistoryViewController::commitDeleteRow(ui::TableView& tableView,
                                            const ui::IndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(historyArray_.size())) return;
    auto context = context_->historyStore();
    if (!context) return;
    const auto row = static_cast<std::size_t>(indexPath.row);
    // The entry's texts and cover go with it (the store's delete rules).
    context->deleteObject(historyArray_[row]);
    historyArray_.erase(historyArray_.begin() + static_cast<std::ptrdiff_t>(row));
    tableView.deleteRows({indexPath});
    tableView.reloadData();
    std::string error;
    // A failed save is only logged; the row is already gone from the vector and the screen.
    if (!context->save(&error)) core::logLine("Couldn't save: %s", error.c_str());
}

}  // namespace sondrift::recognition
