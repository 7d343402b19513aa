// sondrift-bench music-picker HOME MUSIC [OPENS]
//     Opens the music-library picker OPENS times (default 2) in one process, with HOME as the
//     application home (its caches folder keeps the library's index between runs) and MUSIC as
//     the music folder, and reports for each open how long until its first rows showed, until
//     it showed every song, and until its list was confirmed complete (the refresh it waits
//     for had ended and the picker showed its result), and the processor time the open took
//     (every thread). The picker is fed by the music library as in the application.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/MainStoryboard.h"
#include "bench/BenchCommands.h"
#include "platform/core/AppHome.h"
#include "platform/core/EventLoop.h"
#include "platform/core/MainQueue.h"
#include "platform/media/MusicLibrary.h"
#include "platform/ui/MusicPickerController.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using sondrift::ui::MusicPickerController;

int runMusicPicker(const std::vector<std::string>& args);

const sondrift::bench::Command kMusicPicker{
    "music-picker", "HOME MUSIC [OPENS]",
    "opens the music-library picker OPENS times and times its first rows and its whole list",
    runMusicPicker};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int runMusicPicker(const std::vector<std::string>& args) {
    if (args.size() < 2 || args.size() > 3) return sondrift::bench::printUsage(kMusicPicker);
    int opens = args.size() == 3 ? std::stoi(args[2]) : 2;
    std::error_code ec;
    fs::path home = fs::absolute(args[0], ec);
    fs::path music = fs::absolute(args[1], ec);
    if (!fs::is_directory(music, ec)) {
        std::fprintf(stderr, "music-picker: %s is not a folder\n", args[1].c_str());
        return 1;
    }
    sondrift::core::TestEnvironment env(sondrift::core::TestEnvironment::ClockKind::Steady);
    sondrift::core::AppHome::setHome(home);
    sondrift::core::AppHome::setMusic(music);
    sondrift::core::AppHome::createFolders();
    auto& loop = sondrift::core::EventLoop::main();

    // The application's wiring, with a look at the picker's updates as they pass: the first
    // one with rows and the complete one (after which the loop stops).
    sondrift::app::MainStoryboard::storyboard();
    Clock::time_point started;
    double firstRows = -1, complete = -1;
    std::size_t songs = 0;
    std::vector<std::pair<double, std::size_t>> shown;  // when, how many songs
    MusicPickerController::setItemFeed([&](MusicPickerController::ItemsUpdate update) {
        sondrift::media::MusicLibrary::shared().watchItems(
            [&, update](std::vector<sondrift::media::MediaItem> items, bool done) {
                bool rows = !items.empty();
                std::size_t count = items.size();
                update(std::move(items), done);
                sondrift::core::MainQueue::async([&, rows, done, count] {
                    shown.emplace_back(secondsSince(started), count);
                    if (rows && firstRows < 0) firstRows = secondsSince(started);
                    if (done) {
                        complete = secondsSince(started);
                        songs = count;
                        loop.quit();
                    }
                });
            });
    });

    double first = 0;
    for (int open = 1; open <= opens; ++open) {
        firstRows = complete = -1;
        shown.clear();
        double processorAtStart = processorSeconds();
        started = Clock::now();
        auto picker = std::make_shared<MusicPickerController>();
        picker->view();  // loads it, which starts the feed
        loop.run();
        if (!picker->isLoaded() || picker->items().size() != songs) {
            std::fprintf(stderr, "music-picker: the picker did not show the whole list\n");
            return 1;
        }
        double processor = processorSeconds() - processorAtStart;
        double allShown = complete;
        for (const auto& [when, count] : shown)
            if (count == songs) {
                allShown = when;
                break;
            }
        std::printf(
            "open %d: %zu songs, first rows in %.3f s, all shown in %.3f s, "
            "complete in %.3f s, processor %.3f s\n",
            open, songs, firstRows, allShown, complete, processor);
        if (open == 1) first = complete;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "music-picker: first open complete in %.3f s\n", first);
    return 0;
}

const bool registered = sondrift::bench::registerCommand(kMusicPicker);

}  // namespace
