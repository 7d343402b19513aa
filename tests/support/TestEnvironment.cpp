/*
 * Sets up and tears down the process-wide state that tests share. The constructor makes a unique
 * temporary home, points AppHome's home, music and camera-roll folders at it, reloads user
 * defaults, installs a resolver that answers kHostAddress for every name, and then binds, resets
 * and clocks the main loop. The destructor undoes this in a fixed order, and the remaining methods
 * forward to AppHome, the main loop or UserDefaults.
 */
#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/AppHome.h"
#include "platform/core/EventLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/WebAddress.h"

namespace sondrift::core {
namespace fs = std::filesystem;

TestEnvironment::TestEnvironment(ClockKind clock) {
    std::string pattern = (fs::temp_directory_path() / "sondrift-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the buffer in place; if it fails, a fixed folder under the
    // temp directory is used instead.
    char* made = ::mkdtemp(pattern.data());
    home_ = made ? fs::path(made) : fs::temp_directory_path() / "sondrift-test";
    AppHome::setHome(home_);
    AppHome::setMusic(music());
    AppHome::setCameraRoll(cameraRoll());
    fs::create_directories(music());
    fs::create_directories(cameraRoll());
    UserDefaults::reloadStandard();
    WebAddress::setResolver([](const std::string&) {
        return std::optional<std::vector<std::string>>(std::vector<std::string>{kHostAddress});
    });
    auto& loop = EventLoop::main();
    loop.bindToCurrentThread();
    loop.reset();
    // Only the manual clock is kept in clock_, so clock() answers null for ClockKind::Steady.
    if (clock == ClockKind::Manual) {
        clock_ = std::make_shared<ManualClock>(1000.0);
        loop.setClock(clock_);
    } else {
        loop.setClock(std::make_shared<SteadyClock>());
    }
}

TestEnvironment::~TestEnvironment() {
    auto& loop = EventLoop::main();
    // Runs what is still queued before reset and before the home is removed, so the pending work
    // can still reach its files.
    loop.runUntilIdle();
    loop.reset();
    loop.setClock(std::make_shared<SteadyClock>());
    WebAddress::setResolver({});
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(home_, ec);
}

fs::path TestEnvironment::documents() const { return AppHome::documents(); }
fs::path TestEnvironment::caches() const { return AppHome::caches(); }
fs::path TestEnvironment::tmp() const { return AppHome::tmp(); }

void TestEnvironment::advance(double seconds) { EventLoop::main().advance(seconds); }
void TestEnvironment::runUntilIdle() { EventLoop::main().runUntilIdle(); }
void TestEnvironment::restart() { UserDefaults::reloadStandard(); }

}  // namespace sondrift::core
