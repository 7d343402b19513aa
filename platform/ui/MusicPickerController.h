#pragma once

#include <functional>
#include <memory>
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

// The music-library picker: the songs of the music folder (read on a background queue), one
// pick, and "Cancel". It is presented over the screen that asks and answers its delegate; the
// delegate dismisses it.
//
//   auto picker = std::make_shared<ui::MusicPickerController>();
//   picker->setDelegate(this, weak_from_this());   // a ui::MediaPickerDelegate
//   presentViewController(picker, true);
//
// The songs come from the item source, which the application points at the music library
// (media::MusicLibrary) when its storyboard is first used; without one the list is empty.
class MusicPickerController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
  public:
    MusicPickerController();
    ~MusicPickerController() override;

    using ItemSource = std::function<std::vector<media::MediaItem>()>;
    // Any thread: the source is called on a background queue.
    static void setItemSource(ItemSource source);

    // The delegate is told only while its owner lives.
    void setDelegate(MediaPickerDelegate* delegate, std::weak_ptr<void> owner);
    bool allowsPickingMultipleItems() const { return false; }
    bool showsCloudItems() const { return false; }

    const std::vector<media::MediaItem>& items() const { return items_; }
    bool isLoaded() const { return loaded_; }
    ui::TableView* tableView() const { return table_; }
    ui::Button* cancelButton() const { return cancel_; }

    void viewDidLoad() override;

    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  private:
    void showItems(std::vector<media::MediaItem> items);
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
