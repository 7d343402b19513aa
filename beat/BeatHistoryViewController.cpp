/*
 * Lists the saved tempo results from the shared history store, newest first, and lets the user
 * delete them. viewDidLoad fetches the entries into entries_, which numberOfRows and cellForRow
 * read. commitDeleteRow removes an entry from the store, then from entries_, then from the table,
 * and finally saves. Without a history store the list stays empty and deletes do nothing.
 */
#include "beat/BeatHistoryViewController.h"

#include <cstdio>

#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/services/SharedHistoryStore.h"

namespace sondrift::beat {
using core::localizedString;

namespace {

// A row's text: the localized format "BPMHistory" with the entry's name and tempo, whole
// however long the name (a library song's title has no bound).
std::string rowText(const services::BPMHistory& entry) {
    const std::string format = localizedString("BPMHistory");
    const double bpm = static_cast<double>(entry.bpm());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // A first call with no buffer only measures the formatted length, so a name of any length fits
    // exactly.
    const int length = std::snprintf(nullptr, 0, format.c_str(), entry.name().c_str(), bpm);
    // A negative result means a formatting error and zero means an empty text; in either case the
    // bare name is shown.
    if (length <= 0) return entry.name();
    // One extra byte holds the terminating null that snprintf writes; the resize below trims it
    // off.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), entry.name().c_str(), bpm);
#pragma GCC diagnostic pop
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

BeatHistoryViewController::BeatHistoryViewController(app::AppContextPtr context)
    : ListScreen(std::move(context), "BeatHistory", Look::Plain) {}

void BeatHistoryViewController::viewDidLoad() {
    ListScreen::viewDidLoad();
    // Cleared first so a missing store or a failed fetch shows an empty list rather than old rows.
    entries_.clear();
    if (auto context = context_->historyStore()) {
        std::string error;
        auto found = context->executeFetchRequest<services::BPMHistory>(
            services::SortDescriptor{"current_date", false}, &error);
        if (found)
            entries_ = std::move(*found);
        else
            core::logLine("The beat history cannot be read: %s", error.c_str());
    }
    tableView()->reloadData();
}

int BeatHistoryViewController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(entries_.size());
}

ui::TableViewCell* BeatHistoryViewController::cellForRow(ui::TableView& tableView,
                                                         const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell(kCellIdentifier);
    // A null cell is returned as is, and an out-of-range row gets the dequeued cell without text.
    if (!cell || indexPath.row < 0 || indexPath.row >= static_cast<int>(entries_.size()))
        return cell;
    cell->textLabel()->setText(rowText(*entries_[static_cast<std::size_t>(indexPath.row)]));
    return cell;
}

bool BeatHistoryViewController::canEditRow(ui::TableView&, const ui::IndexPath&) {
    return true;
}

void BeatHistoryViewController::commitDeleteRow(ui::TableView& tableView,
                                                const ui::IndexPath& indexPath) {
    // Rows outside entries_ are ignored, so a delete on a vanished row changes nothing.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(entries_.size())) return;
    auto context = context_->historyStore();
    if (!context) return;
    const auto row = static_cast<std::size_t>(indexPath.row);
    // The store entry is deleted while entries_[row] still holds it; entries_ is erased next so
    // the row count matches before the table removes the row.
    context->deleteObject(entries_[row]);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(row));
    tableView.deleteRows({indexPath});
    tableView.reloadData();
    std::string error;
    // A failed save is only logged; the row has already left the list and entries_.
    if (!context->save(&error)) core::logLine("Couldn't save: %s", error.c_str());
}

}  // namespace sondrift::beat
