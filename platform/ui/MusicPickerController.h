#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/MediaItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::ui {

class MusicPickerController;

// The answers of the music-library picker.
class MediaPickerDelegate {
  public:
    virtual ~MediaPickerDelegate() = default;
    virtual void mediaPicker(MusicPickerController& picker,
                             const std::vector<media::MediaItem>& didPickMediaItems) = 0;
    virtual void mediaPickerDidCancel(MusicPickerController& picker) = 0;
};

// The music-library picker: the songs of the music folder, one pick, and "Cancel". It is
// presented over the screen that asks and answers its delegate; the delegate dismisses it. It
// shows the songs already known at once and the list grows as a refresh of the folder finds
// more; "Loading songs…" stands only while nothing is known yet. An empty complete list says
// why: no songs, or a music folder that is missing or cannot be read (setFolderCheck).
//
//   auto picker = std::make_shared<ui::MusicPickerController>();
//   picker->setDelegate(this, weak_from_this());   // a ui::MediaPickerDelegate
//   presentViewController(picker, true);
//
// The songs come from the item feed, which the application points at the music library
// (media::MusicLibrary::watchItems) when its storyboard is first used; without one the list is
// empty.
class MusicPickerController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
  public:
    MusicPickerController();
    ~MusicPickerController() override;

    // Called with what is known at once, again as more is found, and last with complete = true;
    // on any thread.
    using ItemsUpdate = std::function<void(std::vector<media::MediaItem> items, bool complete)>;
    // Called on the main thread when the picker loads, with the picker's update function; it
    // must not block.
    using ItemFeed = std::function<void(ItemsUpdate update)>;
    static void setItemFeed(ItemFeed feed);
    // Asked on the main thread when the complete list is empty, so that a music folder that
    // is missing or cannot be read is not shown as an empty one.
    using FolderCheck = std::function<media::MusicFolderState()>;
    static void setFolderCheck(FolderCheck check);
    // A source that answers the whole list at once: it is called on a background queue.
    using ItemSource = std::function<std::vector<media::MediaItem>()>;
    static void setItemSource(ItemSource source);

    // The delegate is told only while its owner lives.
    void setDelegate(MediaPickerDelegate* delegate, std::weak_ptr<void> owner);
    bool allowsPickingMultipleItems() const { return false; }
    bool showsCloudItems() const { return false; }

    const std::vector<media::MediaItem>& items() const { return items_; }
    // The list is complete: the refresh it waited for has ended.
    bool isLoaded() const { return loaded_; }
    ui::Label* statusLabel() const { return empty_; }
    ui::TableView* tableView() const { return table_; }
    ui::Button* cancelButton() const { return cancel_; }

    void viewDidLoad() override;

    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  private:
    void showItems(std::vector<media::MediaItem> items, bool complete);
    MediaPickerDelegate* liveDelegate() const;

    std::vector<media::MediaItem> items_;
    bool loaded_ = false;
    ui::TableView* table_ = nullptr;
    ui::Button* cancel_ = nullptr;
    ui::Label* empty_ = nullptr;
    MediaPickerDelegate* delegate_ = nullptr;
    std::weak_ptr<void> owner_;
    bool answered_ = false;
};

}  // namespace sondrift::ui
