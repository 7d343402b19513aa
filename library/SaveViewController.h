#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "kit/File.h"
#include "kit/SaveCell.h"
#include "library/SaveLayout.h"
#include "library/SaveModel.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MusicPickerController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace sondrift::library {

// The saved-file library ("Saved Files"): every regular file of the documents folder, newest
// first. A row previews its file in place, opens it in the player, and through its swipe
// buttons trims it, opens it in another application, makes a camera-roll movie of it or
// deletes it. "Import" copies one song of the music library into the folder as m4a.
//
// The work lives in SaveModel (listing, preview, delete, movie, import) and the views in
// SaveLayout; the screen binds them and shows a failure in words (a file that cannot be
// previewed, a movie that cannot be made).
//
// Main thread only. The import and the camera-roll movie report back on the main queue and
// answer whether or not the screen is still there; what they must finish (moving an imported
// file into place, removing working files) they finish without it.
class SaveViewController : public ui::ViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public kit::SaveCellDelegate,
                           public ui::MediaPickerDelegate {
  public:
    static constexpr const char* kScreenName = "Saved Files";
    static constexpr const char* kWalkthroughFlag = "ShowHelpSavedFiles";
    static constexpr const char* kPlayerSegue = "pushPlayerController";
    static constexpr const char* kRatingCounterKey = "clipsSaved";
    // The right-hand swipe buttons, by index.
    enum SwipeButton { kTrim = 0, kOpenIn = 1, kCameraRoll = 2, kDelete = 3 };

    using FileList = std::vector<std::shared_ptr<kit::File>>;

    explicit SaveViewController(app::AppContextPtr context);
    ~SaveViewController() override;

    // Lifecycle.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    // Lists the documents folder again (a new list object) and reloads the table. The preview
    // is left alone.
    void loadFiles();

    // The "Import" button: the music-library picker.
    void onBtnOpen();
    // Exports the item's sound into Documents/<title>.m4a; the completion runs on the main
    // queue once the export has ended (at once, posted, when there is nothing to export), with
    // the import or why there is none. It needs no screen, so an import finishes even when the
    // screen has gone meanwhile.
    static void saveMediaItem(const media::MediaItem& item,
                              std::function<void(core::Result<>)> completion);

    // Table.
    int numberOfRows(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    double heightForRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // The swipe buttons: 0 trim, 1 open in, 2 camera roll, 3 delete.
    void swipeButtonTapped(const std::shared_ptr<kit::File>& file, int index);
    // The four buttons of a row, left to right.
    static std::vector<std::unique_ptr<ui::Button>> rightButtons();

    // The delete confirmation closed: button 1 ("Yes") deletes `selectedFile`.
    void alertView(int didDismissWithButtonIndex);

    // Open in: the receiving application (logged) and the end of the sending (counted).
    void documentInteractionControllerWillBeginSendingToApplication(const std::string& name);
    void documentInteractionControllerDidEndSendingToApplication(const std::string& name);

    // Preview (SaveCellDelegate).
    void didPlay(const std::shared_ptr<kit::File>& file) override;
    void didMove(double seconds) override;
    // The preview timer's tick: the playing row shows the player's time.
    void updateSlider();

    // The camera-roll movie of a file: the overlay, then the work on "ImageToVideoQueue".
    void makeCameraRollMovie(const std::shared_ptr<kit::File>& file);

    // Music-library picker (MediaPickerDelegate).
    void mediaPicker(ui::MusicPickerController& picker,
                     const std::vector<media::MediaItem>& didPickMediaItems) override;
    void mediaPickerDidCancel(ui::MusicPickerController& picker) override;

    // State, for the row buttons and tests.
    ui::TableView* tableView() const { return views_.tableView; }
    const std::shared_ptr<FileList>& files() const { return model_.files(); }
    const std::shared_ptr<kit::File>& selectedFile() const { return model_.selectedFile(); }
    const std::shared_ptr<kit::File>& playingFile() const { return model_.playingFile(); }
    const std::shared_ptr<media::AudioPlayer>& player() const { return model_.player(); }
    const std::string& fileURL() const { return fileURL_; }
    bool isPreviewTimerRunning() const { return model_.isPreviewTimerRunning(); }
    const ui::BarButtonItemPtr& importButton() const { return importButton_; }
    // The row showing the record now, if any.
    kit::SaveCell* cellForFile(const std::shared_ptr<kit::File>& file) const;

  private:
    void showDeleteConfirmation(const std::shared_ptr<kit::File>& file);
    void openIn(const std::shared_ptr<kit::File>& file);
    void trim(const std::shared_ptr<kit::File>& file);
    std::weak_ptr<SaveViewController> weakSelf();

    SaveModel model_;
    SaveViews views_;
    std::string fileURL_;
    ui::BarButtonItemPtr importButton_;
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::library
