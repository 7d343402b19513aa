#pragma once

#include <string>
#include <vector>

#include "app/SettingsListController.h"

namespace sondrift::app {

// The output-format choice: "M4A", "AIF" and "MP3", the stored "audio_format" checked. A tap
// stores the row's index at once; the row stays selected.
class AudioModeController : public SettingsListController {
  public:
    static constexpr const char* kScreenName = "Audio Formats";
    static constexpr const char* kFormatKey = "audio_format";

    explicit AudioModeController(AppContextPtr context);
    ~AudioModeController() override;

    // Selects the stored format's row; a value other than 0, 1 or 2 selects none.
    void viewWillAppear(bool animated) override;

    ui::TableViewCell* cellForRow(ui::TableView& tableView,
                                  const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    ui::TableView* tableView() const { return list(); }
    const std::vector<std::string>& tableViewItems() const { return items(); }

  protected:
    std::vector<std::string> makeItems() override;
};

}  // namespace sondrift::app
