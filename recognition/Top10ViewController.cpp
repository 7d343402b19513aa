/*
 * Shows the most recognised tracks as a list. On load it shows the "Loading" overlay, reads up to
 * kLimit records from the track counts on the global queue, and then fills topArray_ and reloads
 * the table. Each row shows the record's artist, album and title lines and its album picture. A
 * tap stores "artist - title" in searchString_ and follows kSearchSegue, where prepareForSegue
 * hands the web screen the address made from that text.
 */
#include "recognition/Top10ViewController.h"

#include "app/VideoSearchAddress.h"
#include "app/WebViewController.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/Localized.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Storyboard.h"
#include "recognition/SongMusicViewController.h"

namespace sondrift::recognition {

Top10ViewController::Top10ViewController(app::AppContextPtr context)
    : ListScreen(std::move(context), "Top10", Look::Panel) {}

void Top10ViewController::viewDidLoad() {
    ListScreen::viewDidLoad();
    ui::ProgressHUD::showWithStatus(core::localizedString("Loading"));
    // Empties the rows before the read, so the list holds only what this read returns.
    topArray_.clear();
    // The overlay goes when the list has been read, whether or not the screen is still there.
    using Records = std::vector<services::TrackRecord>;
    std::weak_ptr<Top10ViewController> weak =
        std::static_pointer_cast<Top10ViewController>(shared_from_this());
    // The background step holds only the track count store, not the screen; the empty argument
    // passes no third handler.
    core::BackgroundJob::run<Records>(
        core::DispatchQueue::global(),
        [store = context_->trackCounts()](core::JobContext&) {
            return core::Result<Records>::success(store->topTracks(kLimit));
        },
        {},
        [weak](core::Result<Records> top) {
            // The overlay is dismissed before the screen is checked, so it goes even when the
            // screen has closed or the read failed.
            ui::ProgressHUD::dismiss();
            auto self = weak.lock();
            // A failed read leaves the list empty, with no message shown.
            if (!self || !top) return;
            for (auto& record : top.value()) self->topArray_.push_back(std::move(record));
            self->tableView()->reloadData();
        });
}

int Top10ViewController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(topArray_.size());
}

ui::TableViewCell* Top10ViewController::cellForRow(ui::TableView& tableView,
                                                   const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell(kCellIdentifier);
    // A missing cell, or a row outside topArray_, is returned as it is, unfilled.
    if (!cell || indexPath.row < 0 || indexPath.row >= static_cast<int>(topArray_.size()))
        return cell;
    const auto& record = topArray_[static_cast<std::size_t>(indexPath.row)];
    cell->textLabel()->setText(songLines({record.trackArtist, record.trackAlbum, record.trackTitle}));
    // A picture that cannot be decoded shows none.
    cell->imageView()->setImage(record.albumImage.empty() ? nullptr
                                                          : ui::Image::fromPNG(record.albumImage));
    return cell;
}

void Top10ViewController::didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    tableView.deselectRow(indexPath, false);
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(topArray_.size())) return;
    const auto& record = topArray_[static_cast<std::size_t>(indexPath.row)];
    // For example, artist "A" and title "B" give the search text "A - B".
    searchString_ = record.trackArtist + " - " + record.trackTitle;
    performSegue(kSearchSegue);
}

void Top10ViewController::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    if (segue.identifier != kSearchSegue) return;
    // When no address can be made from the text, the web screen is given no URL.
    if (auto* web = dynamic_cast<app::WebViewController*>(segue.destination.get()))
        if (auto address = app::videoSearchAddress(searchString_)) web->setUrl(*address);
}

}  // namespace sondrift::recognition
