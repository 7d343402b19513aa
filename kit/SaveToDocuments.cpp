#include "kit/SaveToDocuments.h"

#include <cctype>
#include <system_error>

#include "kit/AudioConverter.h"
#include "kit/ClipExport.h"
#include "platform/core/AppHome.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/DefaultsKeys.h"
#include "platform/core/FileNameValidator.h"
#include "platform/core/Localized.h"
#include "platform/core/Log.h"
#include "platform/core/StagedFile.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/M4AExportSession.h"

namespace sondrift::kit {
namespace fs = std::filesystem;
using core::localizedString;

namespace {

int chosenFormat() {
    return static_cast<int>(
        core::UserDefaults::standard().integerForKey(core::DefaultsKeys::kAudioFormat));
}

}  // namespace

std::shared_ptr<SaveToDocuments> SaveToDocuments::make(std::string failureTitleKey) {
    return std::make_shared<SaveToDocuments>(std::move(failureTitleKey));
}

SaveToDocuments::SaveToDocuments(std::string failureTitleKey)
    : failureTitleKey_(std::move(failureTitleKey)) {}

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
        showError(file_.filename().string());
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
            endSaving(false);
            return;
        }
        exportAndConvert(name, *temporary);
    }
}

void SaveToDocuments::copyToSavedFiles(const std::string& name) {
    auto target = core::FileNameValidator::outputPath(core::AppHome::documents(), name, "m4a");
    if (!target) {
        endSaving(false);
        return;
    }
    const fs::path source = file_;
    const fs::path destination = *target;
    core::BackgroundJob::start<SaveToDocuments, core::Done>(
        core::DispatchQueue::global(), shared_from_this(),
        [source, destination](core::JobContext&) {
            // Written beside the target and renamed over it, so a failed copy leaves an
            // earlier file of that name whole.
            core::StagedFile staged(destination);
            bool ok = staged.isValid();
            if (ok) {
                std::error_code ec;
                fs::copy_file(source, staged.path(), fs::copy_options::overwrite_existing, ec);
                if (ec)
                    core::logLine("The copy into %s failed: %s", destination.c_str(),
                                  ec.message().c_str());
                ok = !ec && staged.commit();
            }
            return ok ? core::Result<>::success() : core::Result<>::failure("the copy failed");
        },
        {}, [](SaveToDocuments& self, core::Result<> copied) { self.endSaving(copied.ok()); });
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
    session->exportAsynchronouslyWithCompletionHandler([weak, session, name, output] {
        auto self = weak.lock();
        if (session->status() == media::M4AExportSession::Status::Completed) {
            if (self) self->convertAudioWithFilename(name, output);
            return;
        }
        core::logLine("Failed");
        if (self) self->endSaving(false);
    });
}

void SaveToDocuments::exportRangeAndConvert(const std::string& name) {
    auto temporary = core::FileNameValidator::outputPath(core::AppHome::tmp(), name, "m4a");
    if (!temporary) {
        endSaving(false);
        return;
    }
    const fs::path source = file_;
    const fs::path output = ClipExport::distinctFrom(*temporary, source);
    const auto [start, end] = *range_;
    ui::ProgressHUD::showWithStatus(localizedString("Exporting"));
    using Written = ClipExport::Written;
    job_ = core::BackgroundJob::start<SaveToDocuments, Written>(
        core::DispatchQueue::global(), shared_from_this(),
        [source, start, end, output](core::JobContext& job) {
            return ClipExport::exportRange(source, start, end, output, job.token().get());
        },
        {},
        [name, output](SaveToDocuments& self, core::Result<Written> written) {
            self.job_.reset();
            if (!written) {
                core::logLine("Failed %s", written.error().c_str());
                self.endSaving(false, written.error() == ClipExport::kEmptyRange
                                          ? localizedString("ExportEmptyRange")
                                          : std::string());
                return;
            }
            ui::ProgressHUD::showWithStatus(localizedString("Saving"));
            self.convertAudioWithFilename(name, output);
        });
}

void SaveToDocuments::convertAudioWithFilename(const std::string& name, const fs::path& input) {
    std::weak_ptr<SaveToDocuments> weak = weak_from_this();
    AudioConverter::convertWithInputFile(input, name, chosenFormat(), [weak](bool ok) {
        if (auto self = weak.lock()) self->endSaving(ok);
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

void SaveToDocuments::endSaving(bool success, const std::string& detail) {
    if (!saving_) return;
    saving_ = false;
    ui::ProgressHUD::dismiss();
    ui::ProgressHUD::setMaskType(maskBeforeSaving_);
    if (onSavingChanged) onSavingChanged(false);
    if (!success) {
        showError(detail);
        return;
    }
    if (onSaved) onSaved();
}

void SaveToDocuments::showError(const std::string& detail) {
    auto alert = ui::AlertController::make(localizedString(failureTitleKey_), detail);
    alert->addAction(localizedString("OK"), ui::AlertController::Action::Style::Cancel);
    alert->show(true);
}

}  // namespace sondrift::kit
