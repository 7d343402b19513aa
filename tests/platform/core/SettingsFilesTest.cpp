#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/core/AppHome.h"
#include "platform/core/Config.h"
#include "platform/core/JsonFile.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/DamagedStores.h"
#include "tests/support/TestEnvironment.h"

using namespace sondrift::core;
namespace fs = std::filesystem;
using sondrift::testing::contentsOf;
using sondrift::testing::keptAside;

namespace {

// Hand-edited settings files as they go wrong, and where an editor shows the fault.
struct Broken {
    const char* what;
    std::string text;
    std::string found;  // what the problem says
};

const std::vector<Broken>& brokenFiles() {
    static const std::vector<Broken> files = {
        {"a trailing comma", "{\n  \"siteHost\": \"https://example.org\",\n}\n",
         "line 3, column 1"},
        {"a missing comma", "{\n  \"a\": 1\n  \"b\": 2\n}", "line 3, column 5"},
        {"cut short", "{\"audio_format\": ", "line 1, column 18"},
        {"empty", "", "line 1, column 1"},
        {"not UTF-8", "{\"a\": \"\xff\"}", "line 1, column 8"},
        {"a list", "[1, 2]", "holds a JSON array, not an object"},
        {"a number past any double", "{\"audio_format\": 1e400}", "number overflow parsing '1e400'"},
    };
    return files;
}

}  // namespace

TEST(JsonFileTest, AFileThatIsNoObjectSaysWhereItIsBroken) {
    TestEnvironment env;
    const fs::path file = env.tmp() / "settings.json";
    for (const auto& broken : brokenFiles()) {
        SCOPED_TRACE(broken.what);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << broken.text;
        nlohmann::json value;
        std::string problem;
        EXPECT_EQ(JsonFile::read(file, value, problem), JsonFile::Status::Malformed);
        EXPECT_EQ(problem.rfind(broken.found, 0), 0u) << problem;
        EXPECT_EQ(problem.find("json.exception"), std::string::npos) << problem;
    }
    std::ofstream(file, std::ios::trunc) << "{\"a\": [1, {\"b\": null}]}";
    nlohmann::json value;
    std::string problem;
    ASSERT_EQ(JsonFile::read(file, value, problem), JsonFile::Status::Read);
    EXPECT_EQ(value["a"][1]["b"], nullptr);
    EXPECT_EQ(JsonFile::read(env.tmp() / "none.json", value, problem), JsonFile::Status::Absent);

    // Lines and columns count from 1, a column in bytes; the end of the text is past its last
    // character.
    EXPECT_EQ(JsonFile::positionOf("ab\ncd", 5).line, 2u);
    EXPECT_EQ(JsonFile::positionOf("ab\ncd", 5).column, 2u);
    EXPECT_EQ(JsonFile::positionOf("ab\n", 4).line, 2u);
    EXPECT_EQ(JsonFile::positionOf("ab\n", 4).column, 1u);
    EXPECT_EQ(JsonFile::positionOf("", 99).column, 1u);
}

TEST(UserDefaultsTest, ADamagedFileIsKeptAsideAndTheDefaultsStartAfresh) {
    TestEnvironment env;
    const fs::path file = UserDefaults::standard().file();
    for (const auto& broken : brokenFiles()) {
        SCOPED_TRACE(broken.what);
        for (const auto& old : keptAside(file)) fs::remove(old);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << broken.text;
        LogCapture log;
        env.restart();
        EXPECT_FALSE(UserDefaults::standard().hasKey("audio_format"));
        const auto aside = keptAside(file);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(contentsOf(aside[0]), broken.text) << "what is left of the old values is kept";
        EXPECT_TRUE(log.contains("User defaults at " + file.string() + " could not be read (" +
                                 broken.found));
        EXPECT_TRUE(log.contains(aside[0].string()));

        // The next value starts a new file; the kept copy stays as it was.
        UserDefaults::standard().setInteger("audio_format", 2);
        env.restart();
        EXPECT_EQ(UserDefaults::standard().integerForKey("audio_format"), 2);
        EXPECT_EQ(keptAside(file).size(), 1u);
        EXPECT_EQ(contentsOf(aside[0]), broken.text);
        fs::remove(file);
    }
}

TEST(UserDefaultsTest, AnIntegerIsReadFromAnyNumberAndNoneBeyondRangeIsGuessed) {
    TestEnvironment env;
    const fs::path file = UserDefaults::standard().file();
    struct Case {
        const char* stored;
        std::int64_t read;
    };
    for (const Case& c : {Case{"2", 2}, Case{"2.7", 2}, Case{"-3.5", -3}, Case{"true", 1},
                          Case{"\"12\"", 12}, Case{"\"abc\"", 0}, Case{"1e30", 0}, Case{"-1e30", 0},
                          Case{"\"99999999999999999999\"", 0},
                          Case{"9223372036854775807", 9223372036854775807}}) {
        SCOPED_TRACE(c.stored);
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << "{\"audio_format\": " << c.stored << "}";
        env.restart();
        EXPECT_EQ(UserDefaults::standard().integerForKey("audio_format"), c.read);
    }
    fs::remove(file);
}

TEST(ConfigTest, AMalformedConfigIsLoggedOnceWithItsFileLineAndColumn) {
    TestEnvironment env;
    const fs::path file = AppHome::home() / "config.json";
    std::ofstream(file) << "{\n  \"siteHost\": \"https://example.org\",\n  \"feedbackAddress\": "
                           "\"help@example.org\",\n}\n";
    LogCapture log;
    EXPECT_FALSE(Config::string("siteHost"));
    EXPECT_FALSE(Config::string("feedbackAddress"));
    int lines = 0;
    for (const auto& line : log.lines())
        if (line.find(file.string()) != std::string::npos) {
            ++lines;
            EXPECT_NE(line.find("line 4, column 1"), std::string::npos) << line;
        }
    EXPECT_EQ(lines, 1) << "said once, not at every setting";

    // The environment still answers; a mended file answers again.
    ::setenv("SONDRIFT_SITEHOST", "https://env.example.org", 1);
    EXPECT_EQ(Config::string("siteHost"), "https://env.example.org");
    ::unsetenv("SONDRIFT_SITEHOST");
    std::ofstream(file, std::ios::trunc) << "{\"siteHost\": \"https://example.org\"}";
    EXPECT_EQ(Config::string("siteHost"), "https://example.org");
}
