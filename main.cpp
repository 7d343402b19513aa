// The process entry of Sondrift: reads the command line, starts the main loop, the application
// and the display that shows its screen in a web browser, and runs until it is told to stop.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/AppContext.h"
#include "app/AppDelegate.h"
#include "app/ApplicationMain.h"
#include "app/ShellRoutes.h"
#include "beat/Screens.h"
#include "extraction/Screens.h"
#include "kit/Screens.h"
#include "kit/entry/AudioEditorEntry.h"
#include "kit/entry/PlayerEntry.h"
#include "kit/entry/SongRecognitionEntry.h"
#include "library/Screens.h"
#include "platform/core/AppHome.h"
#include "platform/core/EventLoop.h"
#include "platform/core/StagedFile.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/WindowSource.h"
#include "platform/media/Microphone.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationBar.h"
#include "recognition/Screens.h"
#include "speech/Screens.h"
#include "voice/Screens.h"

namespace {

using namespace sondrift;

constexpr const char* kUsage =
    "Usage: sondrift [options]\n"
    "\n"
    "Starts Sondrift and serves its screen on http://127.0.0.1:PORT/ (the address to open,\n"
    "with its access token, is printed at start).\n"
    "\n"
    "Options (each mirrors an environment variable):\n"
    "  --home DIR          the application home (SONDRIFT_HOME)\n"
    "  --music DIR         the music library folder (SONDRIFT_MUSIC)\n"
    "  --camera-roll DIR   the camera-roll folder of videos (SONDRIFT_CAMERA_ROLL)\n"
    "  --port N            the display's port; 0 picks a free one (SONDRIFT_PORT, default 0)\n"
    "  --mic SOURCE        the microphone: sdl, wav:PATH or silence (SONDRIFT_MIC)\n"
    "  --speaker SINK      the speaker: sdl, null or wav:PATH (SONDRIFT_SPEAKER)\n"
    "  --help              shows this text\n";

struct Flag {
    const char* name;
    const char* environment;
};
constexpr Flag kFlags[] = {
    {"--home", "SONDRIFT_HOME"},
    {"--music", "SONDRIFT_MUSIC"},
    {"--camera-roll", "SONDRIFT_CAMERA_ROLL"},
    {"--port", "SONDRIFT_PORT"},
    {"--mic", "SONDRIFT_MIC"},
    {"--speaker", "SONDRIFT_SPEAKER"},
};

// Every flag sets its environment variable, so the layers that read the environment see it.
// Answers false (after printing why) on a bad command line.
bool readCommandLine(int argc, char** argv, bool& help) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            help = true;
            return true;
        }
        std::string value;
        const Flag* flag = nullptr;
        for (const auto& candidate : kFlags) {
            std::string name = candidate.name;
            if (argument == name) {
                if (i + 1 >= argc) {
                    std::fprintf(stderr, "sondrift: %s needs a value\n", name.c_str());
                    return false;
                }
                value = argv[++i];
                flag = &candidate;
            } else if (argument.rfind(name + "=", 0) == 0) {
                value = argument.substr(name.size() + 1);
                flag = &candidate;
            }
            if (flag) break;
        }
        if (!flag) {
            std::fprintf(stderr, "sondrift: unknown option %s (see --help)\n", argument.c_str());
            return false;
        }
        ::setenv(flag->environment, value.c_str(), 1);
    }
    return true;
}

// What the shell opens of the features (the ".First" quick action, the menu's "Edit Song" and
// the tab's "Player"), wired to the entries the features filled.
void wireShellRoutes(app::AppContext& context) {
    auto& routes = context.slot<app::ShellRoutes>();
    // The entries live in the context as long as it does; the routes look them up when used.
    app::AppContext* owner = &context;
    routes.quickActionStarts[".First"] = {
        [owner] {
            const auto& open = owner->slot<kit::SongRecognitionEntry>().openListening;
            return open ? open() : nullptr;
        },
        [owner](ui::ViewController& screen) {
            const auto& start = owner->slot<kit::SongRecognitionEntry>().startListening;
            if (start) start(screen);
        }};
    routes.editSong = [owner](const std::string& audioURL) {
        const auto& open = owner->slot<kit::AudioEditorEntry>().open;
        return open ? open(audioURL, "") : nullptr;
    };
    routes.playerFromTab = [owner] {
        const auto& open = owner->slot<kit::PlayerEntry>().openFromTab;
        return open ? open() : nullptr;
    };
}

bool portFromEnvironment(int& port) {
    const char* text = std::getenv("SONDRIFT_PORT");
    if (!text || !*text) {
        port = 0;
        return true;
    }
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 65535) {
        std::fprintf(stderr, "sondrift: the port must be a number from 0 to 65535\n");
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Decoding, drawing and the display run on many short-lived queue threads; glibc would give
    // each of them a heap of its own (up to eight per core), whose freed pages stay resident.
    // Two heaps keep a long file's playback well inside the memory goal at no measurable cost.
    ::mallopt(M_ARENA_MAX, 2);
    bool help = false;
    if (!readCommandLine(argc, argv, help)) return 2;
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    int port = 0;
    if (!portFromEnvironment(port)) return 2;

    // SIGINT and SIGTERM end the main loop from a thread of their own; they are blocked before
    // any other thread starts, so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    if (const char* home = std::getenv("SONDRIFT_HOME"); home && *home)
        core::AppHome::setHome(home);
    if (const char* music = std::getenv("SONDRIFT_MUSIC"); music && *music)
        core::AppHome::setMusic(music);
    if (const char* roll = std::getenv("SONDRIFT_CAMERA_ROLL"); roll && *roll)
        core::AppHome::setCameraRoll(roll);
    // A home that cannot hold its folders would otherwise let every save fail later.
    if (std::string reason; !core::AppHome::createFolders(&reason)) {
        std::fprintf(stderr, "sondrift: %s\n", reason.c_str());
        return 2;
    }
    // Saves that an earlier process could not finish (it was killed mid-write) left their
    // staging files behind; nobody will ever finish them.
    core::StagedFile::removeLeftovers();
    // A microphone file that cannot serve would otherwise fail only at the first take.
    if (std::string reason; !media::Microphone::shared().checkSource(&reason)) {
        std::fprintf(stderr, "sondrift: %s\n", reason.c_str());
        return 2;
    }

    auto& loop = core::EventLoop::main();
    loop.bindToCurrentThread();

    // The application context: the process's services, handed to every folder. The kit and
    // the features register their screens and fill their entries; the shell's routes are then
    // wired to those entries, so the shell never names a feature's screen.
    const app::AppContextPtr context = app::AppContext::make(app::AppContext::processServices());
    kit::registerScreens(context);
    extraction::registerScreens(context);
    library::registerScreens(context);
    voice::registerScreens(context);
    speech::registerScreens(context);
    beat::registerScreens(context);
    recognition::registerScreens(context);
    wireShellRoutes(*context);
    auto& delegate = app::AppDelegate::shared();
    app::ApplicationMain::launch(delegate, context);

    display::DisplayServer server(std::make_shared<display::WindowSource>());
    std::string error;
    if (!server.start(port, &error)) {
        std::fprintf(stderr, "sondrift: the display cannot start: %s\n", error.c_str());
        return 1;
    }
    std::printf("Sondrift is on %s\n", server.address().c_str());
    std::fflush(stdout);
    // The first screen that measures text (a navigation bar with buttons) would otherwise
    // load the fonts on the main thread, tens of milliseconds on a busy machine.
    const auto& bar = ui::NavigationBar::appearance();
    ui::Font::warmUp({ui::Font::system(17), bar.titleFont.value_or(ui::Font::boldSystem(17)),
                      bar.barButtonFont.value_or(ui::Font::system(17))});

    std::thread signalWaiter([&loop, stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        loop.quit();
    });
    signalWaiter.detach();

    loop.run();
    server.stop();
    return 0;
}
