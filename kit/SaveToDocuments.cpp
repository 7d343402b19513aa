#include "kit/SaveToDocuments.h"

#include <limits>

#include <cctype>
#include <string>
#include <system_error>

#include "app/FailureAlert.h"
#include "kit/AudioConverter.h"
#include "kit/AudioImport.h"
#include "kit/ClipExport.h"
#include "platform/core/AppHome.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/DefaultsKeys.h"
#include "platform/core/FileNameValidator.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/StagedFile.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/WorkingFiles.h"
#include "platform/media/M4AExportSession.h"

namespace sondrift::kit {
namespace fs = std::filesystem;
using core::localizedString;

namespace {

// A typed name that the temporary m4a cannot be made under.
core::Error refusedName() {
    return core::Error(core::ErrorKind::NotAllowed, "The name cannot be used for a file");
}

// The temporary m4a a save made for itself: nothing reads it again once its conversion has
// answered, or once the save was given up.
void removeWorkingFile(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) core::logLine("The working file %s cannot be removed: %s", file.c_str(),
                          ec.message().c_str());
}

// The temporary m4a under the typed name, or, when a file of that name is in the temporary
// folder already (the sound an editor under this screen edits, or another save's export), the
// first of "<name>-1.m4a", "<name>-2.m4a", … that is not there: a save writes and removes only
// a file of its own.
fs::path unusedWorkingFile(const fs::path& candidate) {
    auto there = [](const fs::path& file) {
        std::error_code ec;
        return fs::exists(file, ec) || fs::is_symlink(file, ec);
    };
    return there(candidate) ? core::WorkingFiles::numberedBeside(candidate, 1, there) : candidate;
}

}  // namespace

std::shared_ptr<SaveToDocuments> SaveToDocuments::make(app::AppContextPtr context,
                                                       std::string failureTitleKey) {
    return std::make_shared<SaveToDocuments>(std::move(context), std::move(failureTitleKey));
}

SaveToDocuments::SaveToDocuments(app::AppContextPtr context, std::string failureTitleKey)
    : context_(std::move(context)), failureTitleKey_(std::move(failureTitleKey)) {}

int SaveToDocuments::chosenFormat() const {
    // A value beyond an int is no format, not whatever its low bits name.
    const std::int64_t stored = context_->defaults().integerForKey(core::DefaultsKeys::kAudioFormat);
    return stored >= std::numeric_limits<int>::min() && stored <= std::numeric_limits<int>::max()
               ? static_cast<int>(stored)
               : -1;
}

SaveToDocuments::~SaveToDocuments() {
    if (job_) job_->cancel();
    // The overlay takes every input; it must not outlive the flow that waits for the answer.
    if (saving_) {
        ui::ProgressHUD::dismiss();
        ui::ProgressHUD::setMaskType(maskBeforeSaving_);
    }
}

void SaveToDocuments::moveFileToSavedFiles(const fs::path& path) {
    file_ = path;
    range_.reset();
    showNameAlert(firstTitleKey_);
}

void SaveToDocuments::saveRangeToSavedFiles(const fs::path& path, double startSeconds,
                                            double endSeconds) {
    file_ = path;
    range_ = std::make_pair(startSeconds, endSeconds);
    showNameAlert(firstTitleKey_);
}

void SaveToDocuments::setNameAlertKeys(std::string firstTitleKey, std::string messageKey) {
    firstTitleKey_ = std::move(firstTitleKey);
    messageKey_ = std::move(messageKey);
}

void SaveToDocuments::showNameAlert(const std::string& titleKey, const std::string& refusedName,
                                    const std::string& reason) {
    std::string message = localizedString(messageKey_);
    if (!reason.empty()) message = reason + "\n" + message;
    auto alert =
        ui::AlertController::make(titleKey.empty() ? "" : localizedString(titleKey), message);
    // A refused name comes back in the field, to be mended rather than typed again.
    alert->addTextField([&refusedName](ui::TextField& field) { field.setText(refusedName); });
    std::weak_ptr<SaveToDocuments> weak = weak_from_this();
    alert->addAction(localizedString("Cancel"), ui::AlertController::Action::Style::Cancel,
                     [weak](ui::AlertController& answered) {
                         if (auto self = weak.lock()) self->alertView(answered, 0);
                     });
    alert->addAction(localizedString("Save"), ui::AlertController::Action::Style::Default,
                     [weak](ui::AlertController& answered) {
                         if (auto self = weak.lock()) self->alertView(answered, 1);
                     });
    alert->show(true);
}

void SaveToDocuments::alertView(ui::AlertController& alert, int clickedButtonAtIndex) {
    if (clickedButtonAtIndex == 0 || saving_) return;
    const std::string name = alert.textFields().empty() ? "" : alert.textFields().front()->text();
    if (name.empty()) {
        showNameAlert("NewFileNameTitle");
        return;
    }
    const int format = chosenFormat();
    // The typed name is checked as the converter will check it, and as the temporary m4a.
    using Problem = core::FileNameValidator::Problem;
    Problem problem = AudioConverter::checkOutputName(name, format);
    if (problem == Problem::None) problem = core::FileNameValidator::check(name, "m4a");
    if (problem == Problem::NotAscii) {
        showNameAlert("NewFileNameNotAscii", name);
        return;
    }
    if (problem != Problem::None) {
        std::string reason = core::FileNameValidator::describe(problem);
        if (!reason.empty()) reason[0] = static_cast<char>(std::toupper(reason[0]));
        showNameAlert("NewFileNameInvalid", name, reason + ".");
        return;
    }
    std::error_code ec;
    if (!fs::is_regular_file(file_, ec)) {
        // Said in words; the working file's own name means nothing to the user.
        app::FailureAlert::show(failureTitleKey_, AudioImport::unreadable(file_.string(), 0));
        return;
    }
    beginSaving();
    if (range_) {
        exportRangeAndConvert(name);
        return;
    }
    const bool isM4a = file_.extension() == ".m4a";
    if (isM4a && format == AudioConverter::kTypeM4a) {
        copyToSavedFiles(name);
    } else if (isM4a) {
        convertAudioWithFilename(name, file_);
    } else {
        auto temporary = core::FileNameValidator::outputPath(core::AppHome::tmp(), name, "m4a");
        if (!temporary) {
            endSaving(refusedName());
            return;
        }
        exportAndConvert(name, unusedWorkingFile(*temporary));
    }
}

void SaveToDocuments::copyToSavedFiles(const std::string& name) {
    auto target = core::FileNameValidator::outputPath(core::AppHome::documents(), name, "m4a");
    if (!target) {
        endSaving(refusedName());
        return;
    }
    const fs::path source = file_;
    const fs::path destination = *target;
    core::BackgroundJob::start<SaveToDocuments, core::Done>(
        core::DispatchQueue::global(), shared_from_this(),
        [source, destination](core::JobContext&) {
            // Written beside the target and renamed over it, so a failed copy leaves an
            // earlier file of that name whole.
            auto copied = core::StagedFile::copy(source, destination);
            if (!copied)
                core::logLine("The copy into %s failed: %s", destination.c_str(),
                              copied.error().c_str());
            return copied;
        },
        {}, [](SaveToDocuments& self, core::Result<> copied) { self.endSaving(copied); });
}

void SaveToDocuments::exportAndConvert(const std::string& name, const fs::path& output) {
    std::error_code ec;
    if (fs::exists(output, ec)) {
        fs::remove(output, ec);
        if (ec) core::logLine("%s", ec.message().c_str());
    }
    auto session = media::M4AExportSession::exportSessionWithPath(file_);
    session->setOutputPath(output);
    std::weak_ptr<SaveToDocuments> weak = weak_from_this();
    session->exportAsynchronously([weak, session, name, output](core::Result<> exported) {
        auto self = weak.lock();
        if (exported) {
            if (self)
                self->convertWorkingFile(name, output);
            else
                removeWorkingFile(output);
            return;
        }
        core::logLine("Failed");
        core::logLine("The export of the file to save failed: %s", session->error().c_str());
        if (self) self->endSaving(exported);
    });
}

void SaveToDocuments::exportRangeAndConvert(const std::string& name) {
    auto temporary = core::FileNameValidator::outputPath(core::AppHome::tmp(), name, "m4a");
    if (!temporary) {
        endSaving(refusedName());
        return;
    }
    const fs::path source = file_;
    const fs::path output = unusedWorkingFile(ClipExport::distinctFrom(*temporary, source));
    const auto [start, end] = *range_;
    ui::ProgressHUD::showWithStatus(localizedString("Exporting"));
    using Written = ClipExport::Written;
    // Answered whether or not the flow is still there, so that a range cut for a flow that
    // has gone does not stay behind.
    std::weak_ptr<SaveToDocuments> weak = weak_from_this();
    job_ = core::BackgroundJob::run<Written>(
        core::DispatchQueue::global(),
        [source, start, end, output](core::JobContext& job) {
            return ClipExport::exportRange(source, start, end, output, job.token().get());
        },
        {},
        [weak, name, output](core::Result<Written> written) {
            auto self = weak.lock();
            if (!self) {
                if (written) removeWorkingFile(output);
                return;
            }
            self->job_.reset();
            if (!written) {
                core::logLine("Failed %s", written.error().c_str());
                if (written.error() == ClipExport::kEmptyRange)
                    self->endSaving(core::Error(localizedString("ExportEmptyRange")));
                else
                    self->endSaving(std::move(written).reason());
                return;
            }
            ui::ProgressHUD::showWithStatus(localizedString("Saving"));
            self->convertWorkingFile(name, output);
        });
}

void SaveToDocuments::convertAudioWithFilename(const std::string& name, const fs::path& input) {
    convert(name, input, {});
}

void SaveToDocuments::convertWorkingFile(const std::string& name, const fs::path& temporary) {
    convert(name, temporary, temporary);
}

void SaveToDocuments::convert(const std::string& name, const fs::path& input,
                              const fs::path& workingFile) {
    std::weak_ptr<SaveToDocuments> weak = weak_from_this();
    AudioConverter::convertWithInputFile(
        input, name, chosenFormat(), [weak, workingFile](core::Result<> saved) {
            if (!workingFile.empty()) removeWorkingFile(workingFile);
            if (auto self = weak.lock()) self->endSaving(saved);
        });
}

void SaveToDocuments::beginSaving() {
    saving_ = true;
    if (onSavingChanged) onSavingChanged(true);
    // The overlay takes every input, the navigation bar's included, until the answer comes.
    maskBeforeSaving_ = ui::ProgressHUD::maskType();
    ui::ProgressHUD::setMaskType(ui::ProgressHUD::MaskType::Black);
    ui::ProgressHUD::showWithStatus(localizedString("Saving"));
}

void SaveToDocuments::endSaving(const core::Result<>& saved) {
    if (!saving_) return;
    saving_ = false;
    ui::ProgressHUD::dismiss();
    ui::ProgressHUD::setMaskType(maskBeforeSaving_);
    if (onSavingChanged) onSavingChanged(false);
    if (!saved) {
        app::FailureAlert::show(failureTitleKey_, saved.reason());
        return;
    }
    if (onSaved) onSaved();
}

}  // namespace sondrift::kit
