/*
 * Tests how DesktopApplications finds a file's type from its name, which applications it offers
 * for that type, how it turns an Exec line into an argument vector, and how it starts the program.
 * The fixture writes a private data folder with a glob list, an alias list, a mimeinfo.cache and
 * several .desktop entries. The tests expect results drawn from that folder alone. The entries
 * cover what the lookup must filter or find: a hidden one, one needing a terminal, one whose
 * TryExec program is absent, one reached only through an alias, and one listed only in the cache.
 * The launch test runs a shell script that records its arguments, so they can be compared exactly.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>

#include "tests/support/TestEnvironment.h"
#include "platform/media/DesktopApplications.h"

namespace sondrift::media {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders first, because the fixture writes into nested paths that do
// not exist yet.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A data folder of our own: a MIME database and a few applications.
class OpenInTest : public ::testing::Test {
  protected:
    void SetUp() override {
        data_ = env_.tmp() / "share";
        // Each line is weight:type:glob, with an optional flag field. The cs flag makes README*
        // case-sensitive. backup.tar.gz matches both *.tar.gz and *.gz, which is how the
        // longer-pattern rule gets tested.
        write(data_ / "mime" / "globs2",
              "# weight:type:glob\n"
              "50:audio/mpeg:*.mp3\n"
              "50:audio/x-wav:*.wav\n"
              "50:application/x-compressed-tar:*.tar.gz\n"
              "50:application/gzip:*.gz\n"
              "60:text/x-readme:README*:cs\n");
        // Maps audio/x-mp3 to audio/mpeg, so an application declaring only audio/x-mp3 is still
        // offered for .mp3 files.
        write(data_ / "mime" / "aliases", "audio/x-mp3 audio/mpeg\n");
        script_ = env_.tmp() / "bin" / "fake-player";
        // The script writes each argument on its own line into the file named by FAKE_PLAYER_OUT.
        // owner_all makes it executable.
        write(script_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FAKE_PLAYER_OUT\"\n");
        fs::permissions(script_, fs::perms::owner_all);
        // The quoted Exec path and --play %U check quoting and URL field codes. The test expects
        // the unlocalised Name rather than the Name[de] entry.
        write(data_ / "applications" / "fake-player.desktop",
              "[Desktop Entry]\nType=Application\nName=Fake Player\nName[de]=Falscher Spieler\n"
              "Exec=\"" +
                  script_.string() + "\" --play %U\nMimeType=audio/mpeg;audio/x-wav;\n");
        // Placed in a kde subfolder, this entry is expected under the desktop id
        // kde-old-player.desktop, with the folder joined to the file name by a dash.
        write(data_ / "applications" / "kde" / "old-player.desktop",
              "[Desktop Entry]\nType=Application\nName=Old Player\nExec=old-player %f\n"
              "MimeType=audio/x-mp3;\n");
        write(data_ / "applications" / "hidden.desktop",
              "[Desktop Entry]\nType=Application\nName=Hidden\nExec=hidden %f\nHidden=true\n"
              "MimeType=audio/mpeg;\n");
        write(data_ / "applications" / "terminal.desktop",
              "[Desktop Entry]\nType=Application\nName=In A Terminal\nExec=vi %f\nTerminal=true\n"
              "MimeType=audio/mpeg;\n");
        write(data_ / "applications" / "missing.desktop",
              "[Desktop Entry]\nType=Application\nName=Not Installed\nExec=nothing %f\n"
              "TryExec=/no/such/program\nMimeType=audio/mpeg;\n");
        // The cache lists cached-only.desktop for audio/x-wav even though that entry declares no
        // MimeType. The test expects the cache's order to come first.
        write(data_ / "applications" / "mimeinfo.cache",
              "[MIME Cache]\naudio/x-wav=cached-only.desktop;fake-player.desktop;\n");
        write(data_ / "applications" / "cached-only.desktop",
              "[Desktop Entry]\nType=Application\nName=Cached\nExec=cached\n");
    }

    core::TestEnvironment env_;
    fs::path data_;
    fs::path script_;
};

TEST_F(OpenInTest, TheTypeComesFromTheFileName) {
    DesktopApplications apps({data_});
    struct Case {
        const char* name;
        const char* type;
    };
    const Case cases[] = {
        {"song.mp3", "audio/mpeg"},
        {"SONG.MP3", "audio/mpeg"},
        {"take.wav", "audio/x-wav"},
        {"backup.tar.gz", "application/x-compressed-tar"},  // the longer pattern wins
        {"notes.gz", "application/gzip"},
        {"README.md", "text/x-readme"},
        {"readme.md", "application/octet-stream"},  // case-sensitive pattern
        {"file.qqq", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apps.mimeTypeForPath(fs::path("/some/folder") / c.name), c.type);
    }
}

// Of the five entries naming audio/mpeg directly or through its alias, only two are offered: the
// hidden one, the terminal one and the one whose TryExec program is missing are left out.
TEST_F(OpenInTest, OffersTheApplicationsOfTheTypeAndNoneForAnUnknownOne) {
    DesktopApplications apps({data_});
    auto forMp3 = apps.applicationsForPath("/x/song.mp3");
    ASSERT_EQ(forMp3.size(), 2u);
    EXPECT_EQ(forMp3[0].desktopId, "fake-player.desktop");
    EXPECT_EQ(forMp3[0].name, "Fake Player");
    EXPECT_EQ(forMp3[1].desktopId, "kde-old-player.desktop");  // through the alias audio/x-mp3

    auto forWav = apps.applicationsForPath("/x/take.wav");
    ASSERT_EQ(forWav.size(), 2u);
    EXPECT_EQ(forWav[0].desktopId, "cached-only.desktop");  // the cache's order first
    EXPECT_EQ(forWav[1].desktopId, "fake-player.desktop");

    EXPECT_TRUE(apps.applicationsForPath("/x/file.qqq").empty());
    EXPECT_TRUE(
        DesktopApplications({env_.tmp() / "empty"}).applicationsForPath("/x/song.mp3").empty());
    // The real desktop knows no application for a made-up type either.
    EXPECT_TRUE(
        DesktopApplications().applicationsForMimeType("application/x-sondrift-nothing").empty());
}

// %f, %F, %u and %U become the path, and only once in total. %i and %c are dropped, and %% becomes
// %. A field code inside a word expands in place, and a line without a field code gets the path
// appended. Quoted words are unescaped. An unclosed quote, an empty line or a line with no program
// gives nullopt. The path with spaces, ';' and $( ) must stay a single argument.
TEST_F(OpenInTest, TheExecLineBecomesArgumentsWithThePathAsOne) {
    struct Case {
        const char* exec;
        std::optional<std::vector<std::string>> argv;
    };
    const std::string path = "/music/a b;$(c).mp3";
    const Case cases[] = {
        {"player %f", std::vector<std::string>{"player", path}},
        {"player --icon %i --name %c %U",
         std::vector<std::string>{"player", "--icon", "--name", path}},
        {"player --file=%f", std::vector<std::string>{"player", "--file=" + path}},
        {"\"/opt/my player/run\" \"quoted \\\"arg\\\"\" %u",
         std::vector<std::string>{"/opt/my player/run", "quoted \"arg\"", path}},
        {"player 100%% %F %f", std::vector<std::string>{"player", "100%", path}},
        {"player", std::vector<std::string>{"player", path}},
        {"player \"\" %f", std::vector<std::string>{"player", "", path}},
        {"player \"unclosed %f", std::nullopt},
        {"", std::nullopt},
        {"%f", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        DesktopApplication app;
        app.exec = c.exec;
        EXPECT_EQ(DesktopApplications::commandLine(app, path), c.argv);
    }
    DesktopApplication relative;
    relative.exec = "player %f";
    // A relative path is made absolute against the current directory, so the argument starts with
    // / rather than a dash.
    EXPECT_EQ((*DesktopApplications::commandLine(relative, "-rf"))[1],
              (fs::current_path() / "-rf").string());
}

TEST_F(OpenInTest, LaunchesWithoutAShell) {
    // A file name full of shell syntax. If any shell read the command, one of the touch commands
    // would create a pwned file.
    const fs::path song = env_.tmp() / "a song; touch pwned $(touch pwned2) `touch pwned3`.mp3";
    write(song, "not really a song");
    const fs::path out = env_.tmp() / "args.txt";
    setenv("FAKE_PLAYER_OUT", out.c_str(), 1);
    DesktopApplications apps({data_});
    auto offered = apps.applicationsForPath(song);
    ASSERT_FALSE(offered.empty());
    pid_t pid = 0;
    std::string error;
    // With Reap::ByCaller the test collects the child itself through the returned pid.
    ASSERT_TRUE(DesktopApplications::open(offered[0], song, &error, &pid,
                                          DesktopApplications::Reap::ByCaller))
        << error;
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    unsetenv("FAKE_PLAYER_OUT");

    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Exactly two arguments arrive: --play and the whole path as one, unchanged.
    EXPECT_EQ(lines, (std::vector<std::string>{"--play", song.string()}));
    // None of the embedded touch commands ran, in either the working directory or the temp folder.
    for (const char* name : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(fs::exists(fs::current_path() / name));
        EXPECT_FALSE(fs::exists(env_.tmp() / name));
    }

    DesktopApplication missing;
    missing.exec = "/no/such/program %f";
    // A program that does not exist makes open return false and fill the error text.
    EXPECT_FALSE(DesktopApplications::open(missing, song, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace sondrift::media
