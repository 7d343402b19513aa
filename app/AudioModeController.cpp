/*
 * Lists three output formats and keeps the chosen one as an integer under "audio_format" in the
 * context's defaults. The stored value is the row index, so the order makeItems returns is what
 * each stored number means. viewWillAppear selects the stored row, cellForRow dresses each reused
 * cell, and didSelectRow writes the tapped index and synchronises at once.
 */
#include "app/AudioModeController.h"

#include "app/SettingCell.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace sondrift::app {
namespace {
// The check image's side, in points.
constexpr double kCheckSize = 26;
}  // namespace

AudioModeController::AudioModeController(AppContextPtr context)
    : SettingsListController(std::move(context), kScreenName, "AudioFormats") {}

AudioModeController::~AudioModeController() = default;

std::vector<std::string> AudioModeController::makeItems() {
    // The formats' own names, the same in every language.
    return {"M4A", "AIF", "MP3"};
}

void AudioModeController::viewWillAppear(bool animated) {
    SettingsListController::viewWillAppear(animated);
    auto stored = context_->defaults().integerForKey(kFormatKey);
    // Stored 1 selects "AIF"; -1 or 3 fall outside 0..2, and any row left selected is cleared.
    if (stored >= 0 && stored < static_cast<std::int64_t>(items().size())) {
        list()->selectRow(ui::IndexPath{0, static_cast<int>(stored)}, animated);
    } else if (auto selected = list()->indexPathForSelectedRow()) {
        // A value this screen does not offer checks no row.
        list()->deselectRow(*selected, false);
    }
}

ui::TableViewCell* AudioModeController::cellForRow(ui::TableView& tableView,
                                                   const ui::IndexPath& indexPath) {
    auto* cell = tableView.dequeueReusableCell(SettingCell::kReuseIdentifier);
    // A reused cell keeps the two views it was given the first time.
    if (!cell->selectedBackgroundView()) {
        auto selected = std::make_unique<ui::View>(cell->bounds());
        selected->setBackgroundColor(ui::Color::systemBlue());
        cell->setSelectedBackgroundView(std::move(selected));
    }
    if (!cell->accessoryView()) {
        auto check = std::make_unique<ui::ImageView>(ui::Rect(0, 0, kCheckSize, kCheckSize),
                                                     ui::Image::named("unchecked"));
        // The checked image is the highlighted one, so the check follows the cell's highlight
        // rather than being swapped in code.
        check->setHighlightedImage(ui::Image::named("checked"));
        check->setContentMode(ui::ContentMode::ScaleToFill);
        cell->setAccessoryView(std::move(check));
    }
    // The label is found by SettingCell's tag; a cell without that label keeps whatever text it
    // had.
    if (auto* label = dynamic_cast<ui::Label*>(
            cell->contentView()->viewWithTag(SettingCell::kLabelTag)))
        label->setText(items()[static_cast<size_t>(indexPath.row)]);
    return cell;
}

void AudioModeController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath) {
    auto& defaults = context_->defaults();
    // The index is stored as is: tapping "MP3", row 2, stores 2.
    defaults.setInteger(kFormatKey, indexPath.row);
    defaults.synchronize();
}

}  // namespace sondrift::app
