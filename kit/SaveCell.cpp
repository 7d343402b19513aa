/*
 * Builds the saved-file row in code and keeps its parts in step with a File record and a preview.
 * The constructor adds the labels, play button and slider once, and layoutSubviews places them
 * from the cell's width. setFile fills the texts from the record and the file on disk, while
 * setDuration and setProgress drive the slider and time labels. Taps and slider moves go out to
 * the play delegate. prepareForReuse drops the record, delegate and row buttons before the row
 * shows another file.
 */
#include "kit/SaveCell.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "platform/core/TimeString.h"
#include "platform/media/AssetDuration.h"
#include "platform/ui/Image.h"

namespace sondrift::kit {
namespace {

// The row's layout (what the storyboard's prototype fixes on the phone).
constexpr double kMargin = 15;
constexpr double kPlaySize = 44;
// Width of each time label at either end of the slider.
constexpr double kTimeWidth = 44;
const ui::Color kNameColor = ui::Color::rgb255(40, 40, 40);
const ui::Color kDetailColor = ui::Color::rgb255(120, 120, 120);
const ui::Color kAccent = ui::Color::rgb255(196, 75, 1);

ui::Label* addLabel(ui::View& parent, const ui::Font& font, const ui::Color& color) {
    auto* label = parent.add<ui::Label>();
    label->setFont(font);
    label->setTextColor(color);
    return label;
}

}  // namespace

SaveCell::SaveCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(Style::Default, reuseIdentifier) {
    setSelectionStyle(SelectionStyle::Default);
    setBackgroundColor(ui::Color::whiteColor());
    ui::View& content = *contentView();
    lblFilename_ = addLabel(content, ui::Font::boldSystem(16), kNameColor);
    lblDate_ = addLabel(content, ui::Font::system(12), kDetailColor);
    lblSizeDuration_ = addLabel(content, ui::Font::system(12), kDetailColor);

    btnPlay_ = content.add<ui::Button>();
    btnPlay_->setImage(ui::Image::named("save_play"));
    // The selected image is the pause sign, so setPlaying's selected state swaps play for pause.
    btnPlay_->setImage(ui::Image::named("save_pause"), ui::Button::State::Selected);
    btnPlay_->onTap = [this] { onBtnPlay(); };

    lblPlayed_ = addLabel(content, ui::Font::system(11), kDetailColor);
    lblPlayed_->setText("00:00");
    lblLeft_ = addLabel(content, ui::Font::system(11), kDetailColor);
    lblLeft_->setText("00:00");
    lblLeft_->setTextAlignment(ui::TextAlignment::Right);

    slider_ = content.add<ui::Slider>();
    slider_->setMinimumValue(0);
    // A maximum of 0 pins the slider until setDuration gives a length.
    slider_->setMaximumValue(0);
    slider_->setMinimumTrackTintColor(kAccent);
    // Attached once, when the row is made, as the storyboard's row does on waking.
    slider_->onValueChanged = [this] { onSliderChange(); };
}

void SaveCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const double width = frame().width();
    // Text spans from the left margin to 8 points before the play button: a 320-wide row gives 320
    // - 30 - 44 - 8 = 238.
    const double textWidth = std::max(0.0, width - 2 * kMargin - kPlaySize - 8);
    lblFilename_->setFrame(ui::Rect(kMargin, 8, textWidth, 22));
    lblDate_->setFrame(ui::Rect(kMargin, 31, textWidth, 16));
    lblSizeDuration_->setFrame(ui::Rect(kMargin, 48, textWidth, 16));
    btnPlay_->setFrame(ui::Rect(width - kMargin - kPlaySize, 14, kPlaySize, kPlaySize));
    lblPlayed_->setFrame(ui::Rect(kMargin, 70, kTimeWidth, 18));
    lblLeft_->setFrame(ui::Rect(width - kMargin - kTimeWidth, 70, kTimeWidth, 18));
    // The slider sits between the time labels with 6-point gaps: at 320 wide it starts at 65 and
    // is 190 wide.
    slider_->setFrame(ui::Rect(kMargin + kTimeWidth + 6, 70,
                               std::max(0.0, width - 2 * (kMargin + kTimeWidth + 6)), 18));
}

void SaveCell::setFile(const std::shared_ptr<File>& file) {
    file_ = file;
    // A null record blanks only the texts; the preview parts keep their state.
    if (!file) {
        lblFilename_->setText("");
        lblDate_->setText("");
        lblSizeDuration_->setText("");
        return;
    }
    lblFilename_->setText(file->filepath().filename().string());
    lblDate_->setText(dateText(file->date()));
    std::error_code error;
    // A missing or unreadable file reads as 0 bytes instead of throwing.
    const std::uintmax_t bytes = std::filesystem::file_size(file->filepath(), error);
    const double duration = media::AssetDuration::seconds(file->filepath());
    lblSizeDuration_->setText(sizeText(error ? 0 : bytes) + "    " +
                              core::stringFromTime(duration));
}

void SaveCell::setPreviewShown(bool shown) {
    for (ui::View* part : std::initializer_list<ui::View*>{btnPlay_, slider_, lblPlayed_, lblLeft_})
        part->setHidden(!shown);
}

void SaveCell::setPlaying(bool playing) {
    btnPlay_->setSelected(playing);
}

void SaveCell::setDuration(double seconds) {
    slider_->setMaximumValue(std::isfinite(seconds) && seconds > 0 ? seconds : 0);
}

void SaveCell::setProgress(double seconds) {
    slider_->setValue(static_cast<float>(seconds));
    // The value is read back from the slider, so the times show what it kept, and the left time is
    // measured from its maximum.
    const double value = slider_->value();
    lblPlayed_->setText(clockText(value));
    lblLeft_->setText(clockText(slider_->maximumValue() - value));
}

void SaveCell::onBtnPlay() {
    // Nothing is called when no delegate is set or the record has already gone.
    if (!playDelegate_) return;
    if (auto file = file_.lock()) playDelegate_->didPlay(file);
}

void SaveCell::onSliderChange() {
    if (playDelegate_) playDelegate_->didMove(slider_->value());
}

void SaveCell::prepareForReuse() {
    file_.reset();
    playDelegate_ = nullptr;
    onRightButtonTapped = nullptr;
    setRightButtons({});
    setPlaying(false);
    setDuration(0);
    setProgress(0);
}

std::string SaveCell::dateText(const std::optional<File::Date>& date) {
    if (!date) return {};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(*date);
    std::tm local{};
    // A time that cannot be turned into local time leaves the date empty.
    if (!localtime_r(&seconds, &local)) return {};
    char text[64];
    if (std::strftime(text, sizeof text, "%m.%d.%Y     %H:%M", &local) == 0) return {};
    return text;
}

std::string SaveCell::sizeText(std::uintmax_t bytes) {
    static const char* const kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
    constexpr int kLastUnit = 4;
    // 1536 bytes reads "1.50 KB"; exactly 1024 stays "1024.00 bytes" because the test is strictly
    // above.
    double value = static_cast<double>(bytes);
    int unit = 0;
    // The unit stops at TB: a larger size reads as that many terabytes.
    while (value > 1024 && unit < kLastUnit) {
        value *= 1.0 / 1024;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%4.2f %s", value, kUnits[unit]);
    return text;
}

std::string SaveCell::clockText(double seconds) {
    // Whole seconds first, so 59.6 s reads "01:00" rather than a minute of 0 with 60 s.
    const double rounded = std::isfinite(seconds) && seconds > 0 ? std::round(seconds) : 0;
    // Minutes are not folded into hours: 3725 s reads "62:05". The cap keeps the conversion to
    // long long in range.
    const long long whole = rounded < 6e9 ? static_cast<long long>(rounded) : 6000000000LL;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
    return text;
}

}  // namespace sondrift::kit
