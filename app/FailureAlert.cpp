/*
 * Turns an error into alert text and shows it with a localized title and a single cancel-style OK
 * button; cancelled errors show nothing.
 */
#include "app/FailureAlert.h"

#include <cctype>

#include "platform/core/Localized.h"
#include "platform/ui/AlertController.h"

namespace sondrift::app {

std::string FailureAlert::message(const core::Error& why) {
    std::string text = why.message();
    // Falls back to the description of the error's kind.
    if (text.empty()) text = core::Error::describe(why.kind());
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    const char last = text.back();
    // "disk full" becomes "Disk full."; "Done!" stays as it is.
    if (last != '.' && last != '!' && last != '?') text += '.';
    return text;
}

void FailureAlert::show(const std::string& titleKey, const core::Error& why) {
    if (why.isCancelled()) return;
    auto alert = ui::AlertController::make(core::localizedString(titleKey), message(why));
    alert->addAction(core::localizedString("OK"), ui::AlertController::Action::Style::Cancel);
    alert->show(true);
}

}  // namespace sondrift::app
