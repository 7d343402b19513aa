#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/AppContext.h"
#include "kit/SaveToDocuments.h"
#include "platform/core/Localized.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/AssetDuration.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/M4AExportSession.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/SavedFiles.h"
#include "tests/support/TestScreen.h"

namespace sondrift::kit {
namespace {

namespace fs = std::filesystem;
using core::localizedString;

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// An AAC m4a of a tone, as the voice changer's mixed result is.
void writeM4a(const fs::path& path, double seconds) {
    std::string error;
    auto encoder =
        media::AudioEncoder::create(path, media::AudioEncoder::Format::m4aAac(44100, 1), &error);
    ASSERT_TRUE(encoder) << error;
    auto samples = testing::sineFrames(440, 44100, std::llround(seconds * 44100));
    ASSERT_TRUE(encoder->write(samples.data(), static_cast<std::int64_t>(samples.size())));
    ASSERT_TRUE(encoder->finish());
}

class SaveToDocumentsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        navigation = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        ui::Window::main().setRootViewController(navigation);
        screen.advance(1);
        testing::writeTone(wave, 1.0);
        writeM4a(mixed, 1.0);
    }
    void TearDown() override {
        flow.reset();
        screen.runUntilIdle();
        navigation.reset();
    }

    // A new flow, as a screen makes it, counting its successes.
    void makeFlow() {
        flow = SaveToDocuments::make(context, "VoiceSaveFailed");
        flow->onSaved = [this] { ++saved; };
    }
    // Types the name into the name alert and taps Save; or, with `tap` false, gives the flow
    // the answer as the alert does, without running the loop, so that the save has begun and
    // nothing of it has answered yet.
    void answerName(const std::string& name, bool tap = true) {
        screen.runUntilIdle();
        auto* alert = screen.alert();
        ASSERT_NE(alert, nullptr);
        ASSERT_EQ(alert->textFields().size(), 1u);
        alert->textFields()[0]->setText(name);
        if (tap) {
            ASSERT_EQ(screen.tapAlertAction(localizedString("Save")), std::nullopt);
            return;
        }
        flow->alertView(*alert, 1);
        alert->dismiss(false);
    }
    void settle() {
        screen.runUntilIdle();
        screen.advance(1);
        screen.runUntilIdle();
    }

    ui::TestScreen screen;
    app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<SaveToDocuments> flow;
    int saved = 0;
    const fs::path wave = screen.env().caches() / "SoundWithEffects.wav";
    const fs::path mixed = screen.env().caches() / "SoundWithEffects.m4a";
};

// Whatever route a save takes and however it ends, the temporary m4a it exported and the
// conversion's working files are gone once it has answered; the screen's own files stay.
TEST_F(SaveToDocumentsTest, ASaveLeavesNoWorkingFileWhetherItSucceedsOrFails) {
    struct Case {
        std::string what;
        std::function<void(SaveToDocuments&)> start;
        int format;
        std::string blocked;  // a folder in the way of the result, or ""
        std::function<void()> breakExport;
        std::string expected;  // the saved file, or "" for a failure
    };
    const auto whole = [this](const fs::path& file) {
        return [file](SaveToDocuments& f) { f.moveFileToSavedFiles(file); };
    };
    const auto range = [this](SaveToDocuments& f) { f.saveRangeToSavedFiles(wave, 0.2, 0.7); };
    const Case cases[] = {
        {"a WAVE result as m4a", whole(wave), 0, "", {}, "a.m4a"},
        {"a WAVE result as aif", whole(wave), 1, "", {}, "b.aif"},
        {"a WAVE result as mp3", whole(wave), 2, "", {}, "c.mp3"},
        {"an m4a result as mp3", whole(mixed), 2, "", {}, "d.mp3"},
        {"a range as m4a", range, 0, "", {}, "e.m4a"},
        {"a range as mp3", range, 2, "", {}, "f.mp3"},
        {"a WAVE result whose mp3 cannot be stored", whole(wave), 2, "g.mp3", {}, ""},
        {"a range whose aif cannot be stored", range, 1, "h.aif", {}, ""},
        {"an m4a result whose mp3 cannot be stored", whole(mixed), 2, "i.mp3", {}, ""},
        {"a WAVE result whose export fails on a full disk", whole(wave), 1, "",
         [] { media::M4AExportSession::failNextExportForTesting(ENOSPC); }, ""},
    };
    const fs::path documents = screen.env().documents();
    char name = 'a';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string typed(1, name++);
        core::UserDefaults::standard().setInteger("audio_format", c.format);
        if (!c.blocked.empty()) fs::create_directory(documents / c.blocked);
        if (c.breakExport) c.breakExport();
        const int savedBefore = saved;
        makeFlow();
        c.start(*flow);
        answerName(typed);
        settle();

        EXPECT_FALSE(flow->isSaving());
        EXPECT_TRUE(fs::is_empty(screen.env().tmp()))
            << listing(screen.env().tmp()).size() << " files left in tmp";
        EXPECT_EQ(listing(screen.env().caches()),
                  (std::set<std::string>{"SoundWithEffects.m4a", "SoundWithEffects.wav"}));
        if (c.expected.empty()) {
            EXPECT_EQ(saved, savedBefore);
            auto* alert = screen.alert();
            ASSERT_NE(alert, nullptr) << "a failed save says so";
            EXPECT_EQ(alert->alertTitle(), localizedString("VoiceSaveFailed"));
            EXPECT_EQ(alert->message().find(".m4a"), std::string::npos) << alert->message();
            alert->dismiss(false);
            screen.runUntilIdle();
        } else {
            EXPECT_EQ(saved, savedBefore + 1);
            EXPECT_TRUE(fs::is_regular_file(documents / c.expected));
            EXPECT_EQ(screen.alert(), nullptr);
        }
    }
}

// A file of the typed name in the temporary folder belongs to someone else (the sound an audio
// editor under this screen edits, "trim.m4a"): the save exports beside it, stores its own
// sound, and leaves that file as it was, whether the save succeeds or fails.
TEST_F(SaveToDocumentsTest, ASaveLeavesAFileOfItsNameInTheTemporaryFolderAlone) {
    struct Case {
        std::string what;
        bool range;
        int format;
        bool blocked;  // a folder in the way of the result
        std::string expected;
    };
    const Case cases[] = {
        {"a range as m4a", true, 0, false, "trim.m4a"},
        {"a range as mp3", true, 2, false, "trim.mp3"},
        {"a WAVE result as aif", false, 1, false, "trim.aif"},
        {"a range whose aif cannot be stored", true, 1, true, ""},
        {"a WAVE result whose mp3 cannot be stored", false, 2, true, ""},
    };
    const fs::path documents = screen.env().documents();
    const fs::path other = screen.env().tmp() / "trim.m4a";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(documents);
        fs::create_directories(documents);
        writeM4a(other, 3.0);
        const auto otherSize = fs::file_size(other);
        core::UserDefaults::standard().setInteger("audio_format", c.format);
        const char* extension = c.format == 0 ? "trim.m4a" : c.format == 1 ? "trim.aif" : "trim.mp3";
        if (c.blocked) fs::create_directory(documents / extension);
        makeFlow();
        if (c.range)
            flow->saveRangeToSavedFiles(wave, 0.2, 0.7);
        else
            flow->moveFileToSavedFiles(wave);
        answerName("trim");
        settle();

        ASSERT_TRUE(fs::is_regular_file(other)) << "the other screen's file is gone";
        EXPECT_EQ(fs::file_size(other), otherSize);
        EXPECT_NEAR(media::AssetDuration::seconds(other), 3.0, 0.05);
        EXPECT_EQ(listing(screen.env().tmp()), std::set<std::string>{"trim.m4a"});
        if (c.expected.empty()) {
            ASSERT_NE(screen.alert(), nullptr);
            screen.alert()->dismiss(false);
            screen.runUntilIdle();
        } else {
            ASSERT_TRUE(fs::is_regular_file(documents / c.expected));
            EXPECT_NEAR(media::AssetDuration::seconds(documents / c.expected), c.range ? 0.5 : 1.0, 0.06);
        }
        flow.reset();
        screen.runUntilIdle();
    }
}

// A screen left while its save runs drops the flow; what the flow had exported for the save
// goes too, once the work it had started has ended.
TEST_F(SaveToDocumentsTest, AFlowDroppedWhileSavingLeavesNoWorkingFile) {
    const std::function<void(SaveToDocuments&)> starts[] = {
        [this](SaveToDocuments& f) { f.moveFileToSavedFiles(wave); },
        [this](SaveToDocuments& f) { f.saveRangeToSavedFiles(wave, 0.2, 0.7); },
    };
    for (const auto& start : starts) {
        core::UserDefaults::standard().setInteger("audio_format", 2);
        makeFlow();
        start(*flow);
        answerName("dropped", false);
        ASSERT_TRUE(flow->isSaving());
        flow.reset();
        settle();
        EXPECT_TRUE(fs::is_empty(screen.env().tmp()))
            << listing(screen.env().tmp()).size() << " files left in tmp";
        EXPECT_EQ(saved, 0);
    }
}

}  // namespace
}  // namespace sondrift::kit
