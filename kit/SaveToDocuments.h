#pragma once

// SaveToDocuments: the save-to-Documents flow a screen starts with its result file. It asks for
// a name ("NewFileNameMessage"; an empty name asks again under "NewFileNameTitle", a name the
// validator refuses under "NewFileNameInvalid"), then stores the file in the documents folder in
// the output format of the settings ("audio_format"): an m4a result is copied (m4a) or
// converted; any other result is first exported to an m4a in the temporary folder and then
// converted. A screen that saves a range of its file (the audio editor) has that range cut into
// "<name>.m4a" in the temporary folder first, then converted. Such a temporary m4a serves its
// save alone: it is removed once the conversion has answered, whatever the answer, and when
// the flow has gone before it could be converted. A blocking overlay ("Saving", black
// mask) takes every input until the answer; a failure is shown in an alert under the screen's
// failure title, its message saying why ("The copy cannot be written: No space left on
// device."). Each step answers a core::Result, which carries the reason to that alert.
//
//   // The screen holds the flow; the flow holds nothing of the screen.
//   saveFlow_ = kit::SaveToDocuments::make(context_, "VoiceSaveFailed");
//   saveFlow_->onSavingChanged = [this](bool) { updateControls(); };
//   saveFlow_->onSaved = [this] { navigationController()->popToRootViewController(true); };
//   saveFlow_->moveFileToSavedFiles(resultPath);
//
// Destroying the flow while it saves takes the overlay away; the save's answer then goes
// nowhere.
//
// Thread safety: main thread only; the copy, the export and the conversion run on background
// queues and answer on the main loop.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/AppContext.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/Result.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ProgressHUD.h"

namespace sondrift::kit {

class SaveToDocuments : public std::enable_shared_from_this<SaveToDocuments> {
  public:
    // failureTitleKey: the localized key of the alert that reports a failed save.
    static std::shared_ptr<SaveToDocuments> make(app::AppContextPtr context,
                                                 std::string failureTitleKey);
    SaveToDocuments(app::AppContextPtr context, std::string failureTitleKey);
    ~SaveToDocuments();
    SaveToDocuments(const SaveToDocuments&) = delete;
    SaveToDocuments& operator=(const SaveToDocuments&) = delete;

    // Asks for a name for `path`, then saves it.
    void moveFileToSavedFiles(const std::filesystem::path& path);
    // Asks for a name, then cuts [startSeconds, endSeconds) of `path` into "<name>.m4a" in the
    // temporary folder (under another name there when that is `path` itself: an export never
    // writes over its source) and converts that into the documents folder in the chosen
    // format. The overlay reads "Exporting" while the range is cut, then "Saving".
    void saveRangeToSavedFiles(const std::filesystem::path& path, double startSeconds,
                               double endSeconds);
    // The localized keys of the name alert: the title of the first alert ("" for none) and
    // the message every name alert shows. By default no title and "NewFileNameMessage".
    void setNameAlertKeys(std::string firstTitleKey, std::string messageKey);
    // The answer of the name alert: 0 Cancel, 1 Save.
    void alertView(ui::AlertController& alert, int clickedButtonAtIndex);
    // Converts an m4a input into the documents folder under `name` in the chosen format.
    void convertAudioWithFilename(const std::string& name, const std::filesystem::path& input);

    bool isSaving() const { return saving_; }
    // The file the last save was asked for.
    const std::filesystem::path& file() const { return file_; }

    // Told when saving begins (after a name was accepted) and when it ends, before a
    // failure's alert.
    std::function<void(bool saving)> onSavingChanged;
    // Told after a successful save, once the overlay is gone.
    std::function<void()> onSaved;

  private:
    // The name alert; after a refusal it says why and holds the refused name for editing.
    void showNameAlert(const std::string& titleKey, const std::string& refusedName = {},
                       const std::string& reason = {});
    void beginSaving();
    // Ends the save; a failure shows its reason under the failure title.
    void endSaving(const core::Result<>& saved);
    void copyToSavedFiles(const std::string& name);
    void exportAndConvert(const std::string& name, const std::filesystem::path& output);
    void exportRangeAndConvert(const std::string& name);
    // Converts the temporary m4a made for this save, then removes it.
    void convertWorkingFile(const std::string& name, const std::filesystem::path& temporary);
    // Converts `input`; removes `workingFile` (when not empty) once the answer has come.
    void convert(const std::string& name, const std::filesystem::path& input,
                 const std::filesystem::path& workingFile);
    int chosenFormat() const;

    app::AppContextPtr context_;
    std::string failureTitleKey_;
    std::string firstTitleKey_;
    std::string messageKey_ = "NewFileNameMessage";
    std::filesystem::path file_;
    // The range of file_ to save, in seconds, when a range was asked for.
    std::optional<std::pair<double, double>> range_;
    // The range's export while it runs (cancelled when the flow goes away).
    std::shared_ptr<core::BackgroundJob> job_;
    bool saving_ = false;
    ui::ProgressHUD::MaskType maskBeforeSaving_ = ui::ProgressHUD::MaskType::None;
};

}  // namespace sondrift::kit
