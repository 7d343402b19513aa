/*
 * Checks that FailureAlert::message turns an error into one finished sentence, that
 * FailureAlert::show raises an alert titled by the localized key with that sentence as its text
 * and closed by OK, and that a cancelled error raises no alert at all.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "app/FailureAlert.h"
#include "platform/core/Localized.h"
#include "platform/ui/AlertController.h"
#include "tests/support/TestScreen.h"

using namespace sondrift;

TEST(FailureAlertTest, SaysWhatFailedAndWhyAsASentence) {
    struct Case {
        core::Error why;
        const char* message;
    };
    const Case cases[] = {
        {core::Error::fromErrno(ENOSPC), "No space left on device."},
        {core::Error::fromErrno(ENOSPC).within("the copy cannot be written"),
         "The copy cannot be written: No space left on device."},
        {core::Error(core::ErrorKind::NotFound, "The file does not exist any more."),
         "The file does not exist any more."},
        {core::Error(core::ErrorKind::Unreadable, ""),
         "The file cannot be read: it is damaged or not an audio file."},
        {core::Error(""), "Failed."},
    };
    // Each expected text is the whole message: a within() context comes first, capitalised and
    // joined by a colon, e.g. "the copy cannot be written" with ENOSPC gives "The copy cannot be
    // written: No space left on device."; empty texts fall back to a fixed sentence.
    for (const Case& c : cases) EXPECT_EQ(app::FailureAlert::message(c.why), c.message);

    ui::TestScreen screen;
    app::FailureAlert::show("VoiceSaveFailed", core::Error::fromErrno(ENOSPC));
    screen.runUntilIdle();
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->alertTitle(), core::localizedString("VoiceSaveFailed"));
    EXPECT_EQ(screen.alert()->message(), "No space left on device.");
    ASSERT_EQ(screen.tapAlertAction(core::localizedString("OK")), std::nullopt);

    // Work the user stopped is no failure to report.
    app::FailureAlert::show("VoiceSaveFailed", core::Error::cancelled());
    screen.runUntilIdle();
    EXPECT_EQ(screen.alert(), nullptr);
}
