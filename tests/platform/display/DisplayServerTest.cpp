/*
 * Drives DisplayServer over real HTTP: each test writes a small resource bundle into a temporary
 * home, starts the server on loopback with a FakeScreen behind it, and sends requests through
 * fresh httplib clients. Requests whose answers need the main thread are made inside whileServing,
 * which keeps the main loop turning while they wait; the 503 test skips it on purpose. Results are
 * gathered inside the lambda and checked afterwards on the test thread. The fixture swaps
 * AppHome's resource folder in SetUp and restores it in TearDown after stopping the server, and
 * every test calls start before it sends a request.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "platform/core/AppHome.h"
#include "platform/core/EventLoop.h"
#include "platform/core/MainQueue.h"
#include "platform/display/DisplayServer.h"
#include "tests/platform/display/FakeScreen.h"
#include "tests/support/WhileServing.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::display {
namespace {
using sondrift::testing::whileServing;
namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeScreen;

// Creates missing parent folders first so nested bundle paths such as display/js/kinds can be
// written; the temporary stream writes the bytes unchanged in binary mode and is flushed and
// closed at the end of the statement, before anything reads the file.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class DisplayServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // AppHome's resource folder is read and set through static calls, so it outlives this
        // fixture; the old value is kept here and put back in TearDown so later tests see the
        // folder they expect.
        savedResources_ = core::AppHome::resources();
        resources_ = env.home() / "bundle";
        writeFile(resources_ / "display" / "index.html", "<!doctype html><title>Phone</title>");
        writeFile(resources_ / "display" / "app.js", "console.log('page');");
        writeFile(resources_ / "display" / "app.css", "body{}");
        writeFile(resources_ / "images" / "menu_icon.png", "PNGDATA");
        writeFile(resources_ / "images" / "Logo Mark.svg", "<svg/>");
        // Lies beside the bundle, not in it; the image and download tests look for its bytes to
        // make sure nothing outside the bundle is sent.
        writeFile(env.home() / "secret.png", "SECRET");
        // Pointed at the bundle only after every file exists, and before start, so the server
        // finds the page and images from its first request.
        core::AppHome::setResources(resources_);
    }

    void TearDown() override {
        // Stopping first ends open connections while the bundle and the screen are still in place;
        // the keep-alive test has already stopped the server, so stop must cope with a second
        // call.
        server.stop();
        core::AppHome::setResources(savedResources_);
    }

    void start(DisplayServer::Options options = {}) {
        std::string error;
        // On failure the server's error text is printed with the assertion; an ASSERT in a helper
        // only leaves the helper, so the test body carries on against a server that is not
        // running.
        ASSERT_TRUE(server.start(options, &error)) << error;
    }


    std::string port() const { return std::to_string(server.port()); }
    // The cookie name carries the port, so a token cookie for one port is not taken by a server on
    // another: for port 51234 this gives sondrift_token_51234=<token>.
    std::string cookie() const { return "sondrift_token_" + port() + "=" + server.token(); }
    // Takes the extra headers by value and adds the cookie to the copy, so callers can pass Host
    // or Origin headers and still be authorized.
    httplib::Headers authorized(httplib::Headers more = {}) const {
        more.emplace("Cookie", cookie());
        return more;
    }
    // Each call makes a new connection; the 10-second read timeout turns a server that never
    // answers into a failed request instead of a hung test.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(10);
        return c;
    }

    // -1 stands for no response at all, which no HTTP status can be, so a dropped connection never
    // matches an expected code.
    int status(const httplib::Result& result) { return result ? result->status : -1; }

    // Parsing with exceptions off turns a body that is not JSON into a discarded value instead of
    // throwing, and a missing response yields null; the status goes out through code either way.
    json postInput(const json& body, int* code) {
        auto c = client();
        auto result = c.Post("/api/input", authorized(), body.dump(), "application/json");
        *code = status(result);
        return result ? json::parse(result->body, nullptr, false) : json();
    }

    // Gives each test its own home and documents folders, under which the bundle and the
    // downloadable files are written.
    core::TestEnvironment env{core::TestEnvironment::ClockKind::Steady};
    fs::path resources_;
    fs::path savedResources_;
    // Declared before server so it is built first: members are constructed in declaration order,
    // and the server receives this pointer in its own initializer.
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    DisplayServer server{screen};
};

// Start binds a free loopback port, makes a fresh token and registers the change listener on the
// screen; the address carries the token in its query.
TEST_F(DisplayServerTest, ListensOnLoopbackWithARandomToken) {
    start();
    EXPECT_GT(server.port(), 0);
    // The token is 32 lowercase hex digits, and two calls to makeToken give different tokens.
    EXPECT_TRUE(std::regex_match(server.token(), std::regex("[0-9a-f]{32}")));
    EXPECT_NE(DisplayServer::makeToken(), DisplayServer::makeToken());
    EXPECT_EQ(server.address(), "http://127.0.0.1:" + port() + "/?token=" + server.token());
    EXPECT_TRUE(screen->hasListener());

    // A second server cannot take the same port.
    DisplayServer other(std::make_shared<FakeScreen>());
    std::string error;
    // Start fails when the port is taken, and its error names the port.
    EXPECT_FALSE(other.start(server.port(), &error));
    EXPECT_NE(error.find(port()), std::string::npos);
}

TEST_F(DisplayServerTest, TheTokenComesInTheQueryOnceThenInTheCookie) {
    start();
    struct Case {
        const char* name;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    // A repeated token parameter is refused even though its first value is right, and the cookie
    // is found by its per-port name among other cookies in the same header; a cookie named for
    // port 1 does not count.
    std::vector<Case> cases = {
        {"no token", "/api/screen", {}, 403},
        {"wrong token", "/api/screen?token=0123456789abcdef0123456789abcdef", {}, 403},
        {"short token", "/api/screen?token=" + server.token().substr(0, 16), {}, 403},
        {"a second token", "/api/screen?token=" + server.token() + "&token=0", {}, 403},
        {"wrong cookie", "/api/screen", {{"Cookie", "sondrift_token_" + port() + "=nope"}}, 403},
        {"cookie of another port",
         "/api/screen",
         {{"Cookie", "sondrift_token_1=" + server.token()}},
         403},
        {"token in query", "/api/screen?token=" + server.token(), {}, 200},
        {"token in cookie", "/api/screen", {{"Cookie", "a=b; " + cookie() + "; c=d"}}, 200},
        {"the page with its token", "/?token=" + server.token(), {}, 200},
    };
    // Run inside whileServing because an authorized /api/screen is answered with work done on the
    // main thread, which only turns while whileServing waits.
    auto results = whileServing([&] {
        std::vector<httplib::Result> results;
        for (const auto& c : cases) results.push_back(client().Get(c.path, c.headers));
        return results;
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(results[i]);
        EXPECT_EQ(results[i]->status, cases[i].status);
        // Refusals answer with a JSON body holding an error and never hand out the cookie.
        if (cases[i].status == 403) {
            auto body = json::parse(results[i]->body, nullptr, false);
            EXPECT_TRUE(body.contains("error"));
            EXPECT_FALSE(results[i]->has_header("Set-Cookie"));
        }
    }
    // Only the page request, which carries the token in its query, sets the cookie; HttpOnly keeps
    // it from page scripts and SameSite=Strict keeps it off requests started by other sites.
    auto& page = results.back();
    EXPECT_EQ(page->get_header_value("Set-Cookie"),
              cookie() + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_NE(page->body.find("<title>Phone</title>"), std::string::npos);
    const auto policy = page->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos);
    // Web views frame web pages, and nothing else.
    EXPECT_NE(policy.find("frame-src http: https:;"), std::string::npos);
    // Reading the screen or the page never counts as input.
    EXPECT_EQ(screen->inputs().size(), 0u);
}

TEST_F(DisplayServerTest, RefusesForeignHostsAndOrigins) {
    start();
    struct Case {
        const char* name;
        httplib::Headers headers;
        int status;
    };
    std::string self = "127.0.0.1:" + port();
    std::vector<Case> cases = {
        {"rebound name", {{"Host", "attacker.example:" + port()}}, 403},
        {"no port", {{"Host", "127.0.0.1"}}, 403},
        {"other port", {{"Host", "127.0.0.1:1"}}, 403},
        {"localhost", {{"Host", "localhost:" + port()}}, 200},
        {"foreign origin", {{"Origin", "http://attacker.example"}}, 403},
        {"opaque origin", {{"Origin", "null"}}, 403},
        {"https origin", {{"Origin", "https://" + self}}, 403},
        {"origin of the other name", {{"Origin", "http://localhost:" + port()}}, 403},
        {"same origin", {{"Origin", "http://" + self}}, 200},
    };
    auto results = whileServing([&] {
        std::vector<int> codes;
        for (const auto& c : cases) {
            codes.push_back(status(client().Get("/api/screen", authorized(c.headers))));
            // The body of a refused post never reaches the screen.
            client().Post("/api/input", authorized(c.headers), R"({"view":11,"action":"tap"})",
                          "application/json");
        }
        return codes;
    });
    // Of the nine cases only localhost and same origin pass, so exactly two taps must reach the
    // screen; the posts of the seven refused cases leave the count unchanged.
    int allowed = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i], cases[i].status) << cases[i].name;
        if (cases[i].status == 200) ++allowed;
    }
    EXPECT_EQ(screen->taps(), allowed);
}

TEST_F(DisplayServerTest, ServesTheScreenFromTheMainThread) {
    start();
    auto result = whileServing([&] { return client().Get("/api/screen", authorized()); });
    ASSERT_EQ(status(result), 200);
    // no-store keeps the browser from reusing an earlier screen.
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store");
    // FakeScreen starts at revision 1 with no taps, so an untouched screen reads revision 1 and a
    // button titled Count 0.
    auto screenJson = json::parse(result->body);
    EXPECT_EQ(screenJson["revision"], 1);
    EXPECT_EQ(screenJson["size"]["width"], 375);
    EXPECT_EQ(screenJson["root"]["children"][0]["title"], "Count 0");
    // The describe call ran on the main thread even though the request arrived on a server thread.
    EXPECT_FALSE(screen->calledOffMainThread());
}

TEST_F(DisplayServerTest, DeliversInputsAndAnswersWithTheNewRevision) {
    start();
    auto answers = whileServing([&] {
        std::vector<json> answers;
        int code = 0;
        answers.push_back(postInput({{"view", 11}, {"action", "tap"}}, &code));
        answers.back()["status"] = code;
        // The view id may also come as a decimal string, which the server passes on as the number
        // 12.
        answers.push_back(postInput({{"view", "12"}, {"action", "value"}, {"value", 0.25}}, &code));
        answers.back()["status"] = code;
        answers.push_back(postInput({{"view", 13}, {"action", "text"}, {"value", "Hello"}}, &code));
        answers.back()["status"] = code;
        // A return carries a null value.
        answers.push_back(
            postInput({{"view", 13}, {"action", "return"}, {"value", nullptr}}, &code));
        answers.back()["status"] = code;
        return answers;
    });
    for (const auto& answer : answers) {
        EXPECT_EQ(answer["status"], 200) << answer.dump();
        EXPECT_EQ(answer["ok"], true);
    }
    // Each accepted input makes the fake call change, raising the revision by one: from 1, the
    // four inputs answer 2, 3, 4 and 5.
    EXPECT_EQ(answers[0]["revision"], 2);
    EXPECT_EQ(answers[3]["revision"], 5);
    auto inputs = screen->inputs();
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_EQ(inputs[1].view, 12u);
    EXPECT_EQ(inputs[1].value, 0.25);
    EXPECT_EQ(inputs[2].value, "Hello");
    EXPECT_FALSE(screen->calledOffMainThread());
}

TEST_F(DisplayServerTest, AnAnswerCarriesTheScreenWhenAskedFor) {
    start();
    auto answers = whileServing([&] {
        std::vector<json> answers;
        // With screen=1 the answer also carries the screen described after the input; without it,
        // only the revision.
        for (const char* path : {"/api/input?screen=1", "/api/input"}) {
            auto result = client().Post(path, authorized(), R"({"view":11,"action":"tap"})",
                                        "application/json");
            answers.push_back(result ? json::parse(result->body, nullptr, false) : json());
        }
        auto system = client().Post("/api/system?screen=1", authorized(), R"({"action":"play"})",
                                    "application/json");
        answers.push_back(system ? json::parse(system->body, nullptr, false) : json());
        return answers;
    });
    // The first tap moves revision 1 to 2 and the button to Count 1; the second tap gives revision
    // 3 and no screen.
    EXPECT_EQ(answers[0]["revision"], 2);
    EXPECT_EQ(answers[0]["screen"]["revision"], 2);
    EXPECT_EQ(answers[0]["screen"]["root"]["children"][0]["title"], "Count 1");
    EXPECT_EQ(answers[1]["revision"], 3);
    EXPECT_FALSE(answers[1].contains("screen"));
    // The system action does not change the screen, so after two taps the title reads Count 2.
    EXPECT_EQ(answers[2]["screen"]["root"]["children"][0]["title"], "Count 2");
}

TEST_F(DisplayServerTest, MalformedInputIsRefusedAndTheApplicationGoesOn) {
    start();
    struct Case {
        const char* name;
        std::string body;
    };
    // All but the last two break the shape the server accepts for an action, such as a pinch
    // factor that is zero, negative, text or 1e300, or range, drag and load values with a key too
    // many or of the wrong type, so they are refused before the screen is called.
    std::vector<Case> cases = {
        {"bad JSON", R"({"view": 11, "action": "tap")"},
        {"not an object", R"([11, "tap"])"},
        {"empty body", ""},
        {"no view", R"({"action":"tap"})"},
        {"negative view", R"({"view":-1,"action":"tap"})"},
        {"fractional view", R"({"view":11.5,"action":"tap"})"},
        {"view as a word", R"({"view":"eleven","action":"tap"})"},
        {"view too large", R"({"view":"123456789012345678901234","action":"tap"})"},
        {"no action", R"({"view":11})"},
        {"action not a string", R"({"view":11,"action":3})"},
        {"unknown action", R"({"view":11,"action":"delete"})"},
        {"tap with a value", R"({"view":11,"action":"tap","value":"x"})"},
        {"value as text", R"({"view":12,"action":"value","value":"0.5"})"},
        {"text as number", R"({"view":13,"action":"text","value":5})"},
        {"scroll without y", R"({"view":12,"action":"scroll","value":{"x":1}})"},
        {"scroll with text", R"({"view":12,"action":"scroll","value":{"x":1,"y":"2"}})"},
        {"swipe up", R"({"view":12,"action":"swipe","value":"up"})"},
        {"pinch without a factor", R"({"view":12,"action":"pinch"})"},
        {"pinch by zero", R"({"view":12,"action":"pinch","value":0})"},
        {"pinch by a negative factor", R"({"view":12,"action":"pinch","value":-2})"},
        {"pinch as text", R"({"view":12,"action":"pinch","value":"2"})"},
        {"pinch past any gesture", R"({"view":12,"action":"pinch","value":1e300})"},
        {"range without right", R"({"view":12,"action":"value","value":{"left":1}})"},
        {"range with text", R"({"view":12,"action":"value","value":{"left":1,"right":"2"}})"},
        {"range with more keys",
         R"({"view":12,"action":"value","value":{"left":1,"right":2,"path":"/etc"}})"},
        {"range ended as text",
         R"({"view":12,"action":"value","value":{"left":1,"right":2,"ended":"yes"}})"},
        {"drag value as text", R"({"view":12,"action":"value","value":{"value":"1"}})"},
        {"drag with more keys",
         R"({"view":12,"action":"value","value":{"value":1,"ended":true,"path":"/etc"}})"},
        {"drag ended as text", R"({"view":12,"action":"value","value":{"value":1,"ended":1}})"},
        {"load without a value", R"({"view":12,"action":"load"})"},
        {"load as text", R"({"view":12,"action":"load","value":"finished"})"},
        {"load of another result",
         R"({"view":12,"action":"load","value":{"load":1,"result":"ok"}})"},
        {"load with a negative number",
         R"({"view":12,"action":"load","value":{"load":-1,"result":"failed"}})"},
        {"load with more fields",
         R"({"view":12,"action":"load","value":{"load":1,"result":"failed","url":"x"}})"},
        {"unknown view", R"({"view":999,"action":"tap"})"},
        {"action the view does not take", R"({"view":14,"action":"tap"})"},
    };
    // Each case gets its own client and result; the final valid tap shows the server still serves
    // after all the refusals.
    auto results = whileServing([&] {
        std::vector<std::pair<int, json>> results;
        for (const auto& c : cases) {
            auto result = client().Post("/api/input", authorized(), c.body, "application/json");
            results.emplace_back(status(result),
                                 result ? json::parse(result->body, nullptr, false) : json());
        }
        int code = 0;
        postInput({{"view", 11}, {"action", "tap"}}, &code);
        results.emplace_back(code, json());
        return results;
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i].first, 400);
        ASSERT_TRUE(results[i].second.is_object());
        EXPECT_TRUE(results[i].second["error"].is_string());
    }
    // The second-to-last case, view 999, reaches the fake, whose own message comes back as the
    // error.
    EXPECT_EQ(results[cases.size() - 2].second["error"], "no view 999");
    // Only the last two reached the screen, which judged them; the tap after them worked.
    EXPECT_EQ(results.back().first, 200);
    EXPECT_EQ(screen->inputs().size(), 3u);
    EXPECT_EQ(screen->taps(), 1);
}

TEST_F(DisplayServerTest, AnOversizedBodyIsRefused) {
    DisplayServer::Options options;
    options.maxBodyBytes = 1024;
    start(options);
    // The text alone is 4096 bytes, four times the 1024-byte limit, so the request answers 413 and
    // no input is recorded.
    std::string text(4096, 'a');
    auto code = whileServing([&] {
        json body = {{"view", 13}, {"action", "text"}, {"value", text}};
        return status(client().Post("/api/input", authorized(), body.dump(), "application/json"));
    });
    EXPECT_EQ(code, 413);
    EXPECT_TRUE(screen->inputs().empty());
}

TEST_F(DisplayServerTest, SystemActionsPassOnlyTheActionAndItsType) {
    start();
    auto codes = whileServing([&] {
        std::vector<int> codes;
        auto post = [&](const std::string& body) {
            codes.push_back(
                status(client().Post("/api/system", authorized(), body, "application/json")));
        };
        // Extra keys such as path and run are dropped: the screen receives only action and type.
        post(R"({"action":"quickAction","type":".First","path":"/etc/passwd","run":"rm"})");
        post(R"({"action":"play"})");
        post(R"({"action":"quickAction","type":".Fifth"})");
        post(R"({"action":"quick Action"})");
        post(R"({"action":"quickAction","type":7})");
        post(R"({"type":".First"})");
        post(R"(nonsense)");
        return codes;
    });
    // Of the five refused posts exactly one reaches the screen and is refused there, which is why
    // three actions are recorded; the other four are stopped by the server before it.
    EXPECT_EQ(codes, (std::vector<int>{200, 200, 400, 400, 400, 400, 400}));
    auto actions = screen->systemActions();
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0], (json{{"action", "quickAction"}, {"type", ".First"}}));
    EXPECT_EQ(actions[1], (json{{"action", "play"}}));
}

TEST_F(DisplayServerTest, ImagesComeOnlyFromTheBundlesImageFolder) {
    start();
    // One symlink points a folder inside images at the test home, another points link.png at
    // secret.png; both are refused even though they sit in the images folder.
    fs::create_directory_symlink(env.home(), resources_ / "images" / "outside");
    fs::create_symlink(env.home() / "secret.png", resources_ / "images" / "link.png");
    struct Case {
        std::string name;
        int status;
        const char* type;
    };
    // A name is percent-decoded and may omit its extension, the server finding the .png or .svg
    // file and setting the type from it, so Logo%20Mark finds "Logo Mark.svg". Separators, a
    // leading dot, a NUL or an empty name answer 400; a missing file or a file link answers 404.
    std::vector<Case> cases = {
        {"menu_icon", 200, "image/png"},
        {"menu_icon.png", 200, "image/png"},
        {"Logo%20Mark", 200, "image/svg+xml"},
        {"missing", 404, nullptr},
        {"..%2Fsecret", 400, nullptr},
        {"outside%2Fsecret", 400, nullptr},
        {"..", 400, nullptr},
        {".hidden", 400, nullptr},
        {"%2Fetc%2Fpasswd", 400, nullptr},
        {"a%00b", 400, nullptr},
        {"", 400, nullptr},
        {"link", 404, nullptr},
    };
    auto results = whileServing([&] {
        std::vector<httplib::Result> results;
        for (const auto& c : cases)
            results.push_back(client().Get("/api/image?name=" + c.name, authorized()));
        results.push_back(client().Get("/api/image", authorized()));
        return results;
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(results[i]);
        EXPECT_EQ(results[i]->status, cases[i].status);
        if (cases[i].type) {
            EXPECT_EQ(results[i]->get_header_value("Content-Type"), cases[i].type);
        }
        // Whatever the status, no answer carries the bytes of secret.png.
        EXPECT_EQ(results[i]->body.find("SECRET"), std::string::npos);
    }
    EXPECT_EQ(results[0]->body, "PNGDATA");
    // A request with no name parameter at all is also a 400.
    EXPECT_EQ(status(results.back()), 400);
}

TEST_F(DisplayServerTest, CustomDrawingsArriveAsPNG) {
    start();
    auto results = whileServing([&] {
        std::vector<httplib::Result> results;
        // Only view 14 is custom drawn; the extra r parameter does not change the answer.
        for (const char* path :
             {"/api/rendered?view=14&r=3", "/api/rendered?view=11", "/api/rendered?view=x"})
            results.push_back(client().Get(path, authorized()));
        return results;
    });
    ASSERT_EQ(status(results[0]), 200);
    EXPECT_EQ(results[0]->get_header_value("Content-Type"), "image/png");
    // Bytes 1 to 3 of the PNG signature spell PNG; the fake returns only the eight signature
    // bytes.
    EXPECT_EQ(results[0]->body.substr(1, 3), "PNG");
    // View 11 exists but has no drawing, so renderedPNG gives nothing and the server answers 404;
    // a non-numeric view is 400.
    EXPECT_EQ(status(results[1]), 404);
    EXPECT_EQ(status(results[2]), 400);
}

TEST_F(DisplayServerTest, OnlyFilesTheApplicationOfferedCanBeDownloaded) {
    start();
    // Distinct first and last bytes make a body cut at either end fail the comparison.
    std::string bytes(200000, 'x');
    bytes[0] = 'A';
    bytes.back() = 'Z';
    writeFile(env.documents() / "Take \"1\" é.m4a", bytes);
    // Id 8 is offered but its file does not exist, and id 9 was never offered; both answer 404,
    // while an id that is not a number is 400.
    screen->offer(7, env.documents() / "Take \"1\" é.m4a");
    screen->offer(8, env.documents() / "gone.m4a");
    auto results = whileServing([&] {
        std::vector<httplib::Result> results;
        for (const char* path : {"/api/download?id=7", "/api/download?id=8", "/api/download?id=9",
                                 "/api/download?id=..%2Fsecret.png"})
            results.push_back(client().Get(path, authorized()));
        return results;
    });
    ASSERT_EQ(status(results[0]), 200);
    EXPECT_EQ(results[0]->body, bytes);
    // (The client decodes the percent-encoded exact name again.)
    EXPECT_EQ(results[0]->get_header_value("Content-Disposition"),
              "attachment; filename=\"Take _1_ __.m4a\"; filename*=UTF-8''Take \"1\" é.m4a");
    EXPECT_EQ(status(results[1]), 404);
    EXPECT_EQ(status(results[2]), 404);
    EXPECT_EQ(status(results[3]), 400);
}

TEST_F(DisplayServerTest, ThePageAndItsFilesAreServedAndNothingElse) {
    start();
    auto results = whileServing([&] {
        std::vector<httplib::Result> results;
        // Only the page's own script and stylesheet are served at the root; index.html by name,
        // the bundle's display folder path and a path leaving the bundle all answer 404 with a
        // JSON error.
        for (const char* path :
             {"/app.js", "/app.css", "/index.html", "/display/app.js", "/../CMakeLists.txt"})
            results.push_back(client().Get(path, authorized()));
        return results;
    });
    ASSERT_EQ(status(results[0]), 200);
    EXPECT_EQ(results[0]->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(status(results[1]), 200);
    EXPECT_EQ(results[1]->get_header_value("Content-Type"), "text/css; charset=utf-8");
    for (std::size_t i = 2; i < results.size(); ++i) {
        EXPECT_EQ(status(results[i]), 404);
        EXPECT_TRUE(json::parse(results[i]->body, nullptr, false).contains("error"));
    }
}

TEST_F(DisplayServerTest, ThePagesModulesAreServedBehindTheSameChecks) {
    writeFile(resources_ / "display" / "js" / "gestures.js", "export const a = 1;");
    writeFile(resources_ / "display" / "js" / "kinds" / "page-control.js", "export {};");
    writeFile(resources_ / "display" / "js" / "notes.txt", "not a module");
    start();
    struct Case {
        const char* path;
        httplib::Headers headers;
        int status;
    };
    std::string self = "http://127.0.0.1:" + port();
    // Modules under js/ pass the same token, Host and Origin checks as the API; among authorized
    // requests only existing .js files with the exact case are served, and paths holding .., plain
    // or percent-encoded, answer 404.
    std::vector<Case> cases = {
        {"/js/gestures.js", authorized(), 200},
        {"/js/kinds/page-control.js", authorized({{"Origin", self}}), 200},
        {"/js/gestures.js", {}, 403},
        {"/js/gestures.js", authorized({{"Origin", "http://attacker.example"}}), 403},
        {"/js/gestures.js", authorized({{"Host", "attacker.example:" + port()}}), 403},
        {"/js/missing.js", authorized(), 404},
        {"/js/notes.txt", authorized(), 404},
        {"/js/Gestures.js", authorized(), 404},
        {"/js/../app.js", authorized(), 404},
        {"/js/kinds/../../index.html", authorized(), 404},
        {"/js/%2e%2e/app.js", authorized(), 404},
        {"/js/a/b/c.js", authorized(), 404},
        {"/js/kinds.js", authorized(), 404},
    };
    auto results = whileServing([&] {
        std::vector<httplib::Result> results;
        for (const auto& c : cases) results.push_back(client().Get(c.path, c.headers));
        return results;
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        ASSERT_TRUE(results[i]);
        EXPECT_EQ(results[i]->status, cases[i].status);
        if (cases[i].status != 200) {
            EXPECT_TRUE(json::parse(results[i]->body, nullptr, false).contains("error"));
        }
    }
    EXPECT_EQ(results[0]->body, "export const a = 1;");
    // Module scripts are refused unless they come as JavaScript.
    EXPECT_EQ(results[0]->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    // nosniff stops the browser from taking the file as any type other than the one sent.
    EXPECT_EQ(results[0]->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(results[1]->body, "export {};");
}

TEST_F(DisplayServerTest, EventsCarryEachNewRevision) {
    start();
    auto events = whileServing([&] {
        std::string received;
        std::vector<std::string> events;
        auto c = client();
        // Chunks may split or join events, so they are gathered and cut at each blank line.
        c.Get("/api/events", authorized(), [&](const char* data, std::size_t length) {
            received.append(data, length);
            std::size_t end;
            while ((end = received.find("\n\n")) != std::string::npos) {
                events.push_back(received.substr(0, end));
                received.erase(0, end + 2);
                // A change on screen, as the application makes them: on the main thread.
                if (events.size() <= 2) core::MainQueue::async([this] { screen->change(); });
            }
            // Returning false after three events ends the request and lets whileServing return.
            return events.size() < 3;
        });
        return events;
    });
    ASSERT_EQ(events.size(), 3u);
    // The first event also sets the browser's reconnect delay to 500 ms and carries the current
    // revision, 1.
    EXPECT_EQ(events[0], "retry: 500\ndata: 1");
    EXPECT_EQ(events[1], "data: 2");
    EXPECT_EQ(events[2], "data: 3");
}

TEST_F(DisplayServerTest, IdleEventStreamsKeepAliveAndEndWhenTheServerStops) {
    DisplayServer::Options options;
    // With a 0.05-second keep-alive an idle stream sends a comment line almost at once, so the
    // test waits only briefly.
    options.keepAliveSeconds = 0.05;
    start(options);
    std::promise<void> kept;
    std::atomic<bool> keptOnce{false};
    std::string received;
    // Read on its own thread because this request never ends by itself; only stop can end it, and
    // no main loop turns meanwhile.
    std::thread reader([&] {
        auto c = client();
        c.Get("/api/events", authorized(), [&](const char* data, std::size_t length) {
            received.append(data, length);
            // The exchange lets the promise be set only once, since a second set_value throws.
            if (received.find(": keep-alive\n\n") != std::string::npos && !keptOnce.exchange(true))
                kept.set_value();
            return true;
        });
    });
    ASSERT_EQ(kept.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto begin = std::chrono::steady_clock::now();
    server.stop();
    reader.join();
    // stop must close the open stream promptly: the reader's request ends, the listener is removed
    // from the screen and the server reports it is stopped.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4));
    EXPECT_FALSE(screen->hasListener());
    EXPECT_FALSE(server.isRunning());
}

TEST_F(DisplayServerTest, ABusyMainThreadAnswers503) {
    DisplayServer::Options options;
    options.mainQueueTimeoutSeconds = 0.1;
    start(options);
    // Nobody runs the main loop while this request waits.
    std::thread thread([&] {
        auto result = client().Get("/api/screen", authorized());
        // After 0.1 seconds without a turn of the main loop the server gives up and answers 503
        // with a JSON error.
        EXPECT_EQ(status(result), 503);
        if (result) {
            EXPECT_TRUE(json::parse(result->body, nullptr, false).contains("error"));
        }
    });
    thread.join();
    // The late work still runs, harmlessly, once the loop turns.
    env.runUntilIdle();
}

TEST_F(DisplayServerTest, WorkThatFailsOnTheMainThreadAnswers500AndServingGoesOn) {
    start();
    // Only the next handleInput throws; the server answers that request with 500, and the
    // following tap on the same server is handled normally.
    screen->throwOnNextInput();
    auto codes = whileServing([&] {
        int first = 0, second = 0;
        postInput({{"view", 11}, {"action", "tap"}}, &first);
        postInput({{"view", 11}, {"action", "tap"}}, &second);
        return std::make_pair(first, second);
    });
    EXPECT_EQ(codes.first, 500);
    EXPECT_EQ(codes.second, 200);
}

}  // namespace
}  // namespace sondrift::display
