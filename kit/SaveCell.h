#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/File.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableViewCell.h"

namespace sondrift::kit {

// What a saved-file row asks of the screen that shows it. Both operations are optional.
class SaveCellDelegate {
  public:
    virtual ~SaveCellDelegate() = default;
    // The row's play button: start or stop the preview of its file.
    virtual void didPlay(const std::shared_ptr<File>& file) { (void)file; }
    // The row's slider was let go at a time in seconds.
    virtual void didMove(double seconds) { (void)seconds; }
};

// The saved-file row that the library and the picker share: the entry's name, its date, its
// size and duration, a play button, a position slider and the played and left times. In the
// library a left swipe reveals its row buttons. Main thread only.
class SaveCell : public ui::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "SaveCell";
    static constexpr double kHeight = 96;

    explicit SaveCell(const std::string& reuseIdentifier = kReuseIdentifier);

    // Keeps the record (weakly) and fills the name, date and size-and-duration texts.
    void setFile(const std::shared_ptr<File>& file);
    std::shared_ptr<File> file() const { return file_.lock(); }

    // The play button's selected state marks the playing row.
    void setPlaying(bool playing);
    // Whether the row offers its preview (play button, slider and times); the picker's rows
    // show only the file's texts.
    void setPreviewShown(bool shown);
    // The slider's maximum: the preview's length in seconds.
    void setDuration(double seconds);
    // Moves the slider (without firing it) and sets the played and left times.
    void setProgress(double seconds);

    // Not owned; the screen that configures the row clears it before it goes.
    SaveCellDelegate* playDelegate() const { return playDelegate_; }
    void setPlayDelegate(SaveCellDelegate* delegate) { playDelegate_ = delegate; }

    // The play button's and the slider's actions.
    void onBtnPlay();
    void onSliderChange();

    void prepareForReuse() override;
    void layoutSubviews() override;

    ui::Label* lblFilename() const { return lblFilename_; }
    ui::Label* lblDate() const { return lblDate_; }
    ui::Label* lblSizeDuration() const { return lblSizeDuration_; }
    ui::Slider* slider() const { return slider_; }
    ui::Button* btnPlay() const { return btnPlay_; }
    ui::Label* lblPlayed() const { return lblPlayed_; }
    ui::Label* lblLeft() const { return lblLeft_; }

    // The row texts, for any record.
    // "MM.dd.yyyy     HH:mm" (five blanks) in local time; empty without a date.
    static std::string dateText(const std::optional<File::Date>& date);
    // "%4.2f <unit>": the unit steps from bytes up to TB while the value is above 1024.
    static std::string sizeText(std::uintmax_t bytes);
    // "mm:ss" of the time rounded to whole seconds; nothing below zero.
    static std::string clockText(double seconds);

  private:
    std::weak_ptr<File> file_;
    SaveCellDelegate* playDelegate_ = nullptr;
    ui::Label* lblFilename_ = nullptr;
    ui::Label* lblDate_ = nullptr;
    ui::Label* lblSizeDuration_ = nullptr;
    ui::Slider* slider_ = nullptr;
    ui::Button* btnPlay_ = nullptr;
    ui::Label* lblPlayed_ = nullptr;
    ui::Label* lblLeft_ = nullptr;
};

}  // namespace sondrift::kit
