/*
 * Runs the music-library picker: a bar with a title and Cancel, a table of songs, and a status
 * label for an empty or loading list. The item feed and the folder check are process-wide, guarded
 * by one mutex, and copied out under the lock before they are called. viewDidLoad hands the feed
 * an update function that hops to the main queue and calls showItems only if the picker still
 * lives. showItems replaces the list until a complete one arrives and reloads the table only when
 * the songs changed. Cancel and a row pick share one flag, so together they answer at most once:
 * to the delegate while its owner lives, else by dismissing.
 */
#include "platform/ui/MusicPickerController.h"

#include <algorithm>
#include <mutex>

#include "platform/core/DispatchQueue.h"
#include "platform/core/MainQueue.h"
#include "platform/ui/Window.h"

namespace sondrift::ui {
namespace {

constexpr double kBarHeight = 64;
const ui::Color kBarColor = ui::Color::rgb255(0, 42, 69);

// One mutex guards both the feed and the folder check, held only while copying or replacing them
// and never while calling them.
std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

MusicPickerController::ItemFeed& itemFeed() {
    static MusicPickerController::ItemFeed feed;
    return feed;
}

MusicPickerController::FolderCheck& folderCheck() {
    static MusicPickerController::FolderCheck check;
    return check;
}

// What an empty complete list says: the folder's trouble, when it has any.
std::string emptyListText() {
    // Copied under the lock and called after it is released, so the check runs without the mutex
    // held.
    MusicPickerController::FolderCheck check;
    {
        std::lock_guard lock(sourceMutex());
        check = folderCheck();
    }
    const std::string problem =
        media::musicFolderStateText(check ? check() : media::MusicFolderState::Available);
    return problem.empty() ? "No songs in the music library." : problem;
}

}  // namespace

void MusicPickerController::setItemFeed(ItemFeed feed) {
    std::lock_guard lock(sourceMutex());
    itemFeed() = std::move(feed);
}

void MusicPickerController::setFolderCheck(FolderCheck check) {
    std::lock_guard lock(sourceMutex());
    folderCheck() = std::move(check);
}

void MusicPickerController::setItemSource(ItemSource source) {
    // A null source clears the feed, so the next picker shows a complete, empty list at once.
    if (!source) return setItemFeed(nullptr);
    // Each feed call runs the source once on the global queue and answers its whole list as
    // complete in one update.
    setItemFeed([source = std::move(source)](ItemsUpdate update) {
        core::DispatchQueue::global()->async(
            [source, update = std::move(update)] { update(source(), true); });
    });
}

MusicPickerController::MusicPickerController() = default;

MusicPickerController::~MusicPickerController() {
    // The controller is both the table's data source and its delegate, so both pointers are
    // cleared before it goes.
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

void MusicPickerController::setDelegate(MediaPickerDelegate* delegate, std::weak_ptr<void> owner) {
    delegate_ = delegate;
    owner_ = std::move(owner);
}

MediaPickerDelegate* MusicPickerController::liveDelegate() const {
    // A null delegate and an expired owner both give null, which the callers treat as "dismiss
    // yourself".
    return delegate_ && !owner_.expired() ? delegate_ : nullptr;
}

void MusicPickerController::viewDidLoad() {
    auto* root = view();
    root->setFrame(ui::Window::main().bounds());
    // A black view that is not opaque: the screen below shows faintly at the edges.
    root->setBackgroundColor(ui::Color::black().withAlpha(0.9));

    auto* bar = root->add<ui::View>(ui::Rect(0, 0, ui::Window::kWidth, kBarHeight));
    bar->setBackgroundColor(kBarColor);
    auto* title = bar->add<ui::Label>(ui::Rect(80, 20, ui::Window::kWidth - 160, 44), "Songs");
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setTextColor(ui::Color::whiteColor());
    title->setFont(ui::Font::boldSystem(17));
    cancel_ = bar->add<ui::Button>(ui::Rect(ui::Window::kWidth - 88, 20, 80, 44));
    cancel_->setTitle("Cancel");
    cancel_->setTitleColor(ui::Color::whiteColor());
    cancel_->setTitleFont(ui::Font::system(17));
    cancel_->onTap = [this] {
        // answered_ is shared with didSelectRow, so a second tap, or a Cancel after a pick, does
        // nothing.
        if (answered_) return;
        answered_ = true;
        if (auto* delegate = liveDelegate())
            delegate->mediaPickerDidCancel(*this);
        else
            dismiss(true);
    };

    table_ = root->add<ui::TableView>(
        ui::Rect(0, kBarHeight, ui::Window::kWidth, ui::Window::kHeight - kBarHeight));
    table_->setBackgroundColor(ui::Color::black());
    table_->setSeparatorColor(ui::Color::white(0.25));
    table_->setRowHeight(56);
    table_->setDataSource(this);
    table_->setDelegate(this);

    empty_ = root->add<ui::Label>(ui::Rect(20, 200, ui::Window::kWidth - 40, 60), "Loading songs…");
    empty_->setTextAlignment(ui::TextAlignment::Center);
    empty_->setTextColor(ui::Color::white(0.7));
    empty_->setNumberOfLines(0);

    // What is known shows at once; probing new songs takes a while, and the list grows as
    // they are found.
    ItemFeed feed;
    {
        std::lock_guard lock(sourceMutex());
        feed = itemFeed();
    }
    // With no feed, the list is complete and empty at once, so the label shows emptyListText.
    if (!feed) {
        showItems({}, true);
        return;
    }
    // The feed may answer after the picker is gone, so the update holds only a weak reference.
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    feed([weakSelf](std::vector<media::MediaItem> items, bool complete) {
        // Updates may arrive on any thread; the items are moved into a main-queue task, so items_
        // and the views change only on the main thread.
        core::MainQueue::async([weakSelf, items = std::move(items), complete]() mutable {
            if (auto self = std::dynamic_pointer_cast<MusicPickerController>(weakSelf.lock()))
                self->showItems(std::move(items), complete);
        });
    });
}

void MusicPickerController::showItems(std::vector<media::MediaItem> items, bool complete) {
    // Once a complete list has arrived, every later update is dropped.
    if (loaded_) return;  // the complete list stands
    // Songs match pairwise by persistentID and title; any change of count, order, ID or title
    // counts as different and reloads the table.
    bool same = items.size() == items_.size() &&
                std::equal(items.begin(), items.end(), items_.begin(),
                           [](const media::MediaItem& a, const media::MediaItem& b) {
                               return a.persistentID == b.persistentID && a.title == b.title;
                           });
    items_ = std::move(items);
    loaded_ = complete;
    // Empty and incomplete shows "Loading songs…"; empty and complete asks emptyListText. A
    // non-empty list hides the label and leaves its text as it was.
    if (items_.empty()) empty_->setText(complete ? emptyListText() : "Loading songs…");
    empty_->setHidden(!items_.empty());
    if (!same) table_->reloadData();
}

int MusicPickerController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(items_.size());
}

ui::TableViewCell* MusicPickerController::cellForRow(ui::TableView& tableView,
                                                     const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell("MusicItem");
    const auto& item = items_[static_cast<size_t>(indexPath.row)];
    cell->setBackgroundColor(ui::Color::black());
    cell->textLabel()->setText(item.title);
    cell->textLabel()->setTextColor(ui::Color::whiteColor());
    return cell;
}

void MusicPickerController::didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    tableView.deselectRow(indexPath, true);
    // The deselect runs first, so even an ignored row is not left selected; rows outside items_
    // are ignored.
    if (answered_ || indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= items_.size())
        return;
    answered_ = true;
    // The delegate gets a one-item vector, as allowsPickingMultipleItems answers false.
    std::vector<media::MediaItem> picked{items_[static_cast<size_t>(indexPath.row)]};
    if (auto* delegate = liveDelegate())
        delegate->mediaPicker(*this, picked);
    else
        dismiss(true);
}

}  // namespace sondrift::ui
