/*
 * Tests how a web view loads a page and reports back. A load starts on the next loop turn, and it
 * ends in one of four ways: the page's own "load" input naming its load number, a time-out, a
 * stop, or an address check that turns it down. Each test uses a fixture that puts one web view in
 * a fresh root controller and records the delegate's calls as strings. Tests then drive the event
 * loop and clock through TestScreen and read the view's state back through describe(). A
 * table-cell test is at the end, covering selection and accessory layout.
 */
#include "platform/ui/WebView.h"

#include <gtest/gtest.h>

#include "platform/core/Log.h"
#include "platform/core/WebAddress.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableViewCell.h"
#include "tests/support/TestScreen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using namespace sondrift;
using namespace sondrift::ui;

namespace {

// Turns each delegate call into a string, so that a test can compare the whole sequence and order
// of reports in one check.
class Recorder : public WebViewDelegate {
  public:
    std::vector<std::string> events;
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
    // The error text is kept in the string, so tests can tell a time-out apart from a refused
    // address or a failed page.
    void webViewDidFailLoadWithError(WebView&, const std::string& error) override {
        events.push_back("fail: " + error);
    }
};

class WebViewTest : public ::testing::Test {
  protected:
    // Running the loop once here lets the setup's own changes settle, so no test sees them as part
    // of its first turn.
    void SetUp() override {
        auto root = std::make_shared<ViewController>();
        Window::main().setRootViewController(root);
        web = root->view()->add<WebView>(Rect(0, 64, 375, 603));
        web->setDelegate(&recorder);
        screen.runUntilIdle();
    }
    // The delegate is cleared before the window is reset, so nothing left in the view can call
    // back into a recorder that the fixture is about to destroy.
    void TearDown() override {
        web->setDelegate(nullptr);
        Window::main().reset();
    }

    // Sends the input that a page sends when it is done: the load number it answers for and a
    // result word. The return is empty when the input is accepted, and an error text when it is
    // refused.
    std::optional<std::string> answer(std::uint64_t load, const std::string& result) {
        return screen.input(web, "load", {{"load", load}, {"result", result}});
    }

    TestScreen screen;
    Recorder recorder;
    WebView* web = nullptr;
};

// Before the turn, describe() already reports loading and a load number, but no URL and no
// delegate call.
TEST_F(WebViewTest, ALoadStartsOnTheNextTurnAndEndsWithThePagesAnswer) {
    web->loadRequest("https://example.org/page");
    EXPECT_TRUE(recorder.events.empty()) << "the start is reported on the next loop turn";
    auto described = web->describe();
    EXPECT_EQ(described["kind"], "webView");
    // Shown once its host is known to lead to the public web.
    EXPECT_EQ(described["url"], "");
    EXPECT_EQ(described["loading"], true);
    const auto load = described["load"].get<std::uint64_t>();

    // After one turn the start is reported and the URL becomes visible. The view is still loading
    // until the page answers.
    screen.runUntilIdle();
    described = web->describe();
    EXPECT_EQ(described["url"], "https://example.org/page");
    EXPECT_EQ(described["message"], "");
    EXPECT_EQ(described["loading"], true);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"start"});
    // Accepted input gives no error, which is why EXPECT_FALSE is used on the optional.
    EXPECT_FALSE(answer(load, "finished"));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "finish"}));
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->describe()["loading"], false);

    // A second answer for the same load changes nothing.
    EXPECT_FALSE(answer(load, "failed"));
    EXPECT_EQ(recorder.events.size(), 2u);
    // Nor does the time-out of a load that has ended.
    screen.advance(WebView::kLoadTimeoutSeconds + 1);
    EXPECT_EQ(recorder.events.size(), 2u);
}

// The id and load number are taken before removal so that input can be aimed at a view that is no
// longer in the window.
TEST_F(WebViewTest, AnAnswerForAWebViewThatIsGoneIsIgnoredWhileOtherInputIsRefused) {
    web->loadRequest("https://example.org/page");
    screen.runUntilIdle();
    const auto id = web->id();
    const auto load = web->loadNumber();
    web->setDelegate(nullptr);
    web->removeFromSuperview();
    // A new web view is added so the window still holds a web view, just not the one with that id.
    web = Window::main().rootViewController()->view()->add<WebView>(Rect(0, 64, 375, 603));
    // A late load answer for a vanished view is taken without error. Any other action on that id
    // is refused.
    EXPECT_EQ(Window::main().handleInput(id, "load", {{"load", load}, {"result", "finished"}}),
              std::nullopt);
    EXPECT_TRUE(Window::main().handleInput(id, "tap", nullptr).has_value());
}

TEST_F(WebViewTest, AnAnswerForAReplacedLoadIsIgnored) {
    // Both loads are made in the same turn, so only one start is reported, and it belongs to the
    // second load.
    web->loadRequest("https://example.org/one");
    const auto first = web->loadNumber();
    web->loadRequest("https://example.org/two");
    screen.runUntilIdle();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"start"});
    EXPECT_FALSE(answer(first, "finished"));
    EXPECT_TRUE(web->isLoading());
    EXPECT_FALSE(answer(web->loadNumber(), "failed"));
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"start", "fail: the page could not be loaded"}));
}

// The time-out is 15 seconds. Half a second short of it nothing has happened yet, and one more
// second takes the clock to 15.5, where the failure is reported.
TEST_F(WebViewTest, ALoadThatIsNeverAnsweredFailsAfterFifteenSeconds) {
    web->loadRequest("https://example.org/slow");
    screen.advance(WebView::kLoadTimeoutSeconds - 0.5);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"start"});
    EXPECT_TRUE(web->isLoading());
    screen.advance(1);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "fail: timed out"}));
    EXPECT_FALSE(web->isLoading());
    // The page's late answer comes to nothing.
    EXPECT_FALSE(answer(web->loadNumber(), "finished"));
    EXPECT_EQ(recorder.events.size(), 2u);
}

// Loopback, file, script and private-network addresses are turned down at once, before any start.
// The failure is still reported only on the next turn.
TEST_F(WebViewTest, AnAddressThatIsNotPublicIsNeitherShownNorLoaded) {
    core::LogCapture log;
    for (const char* address : {"http://127.0.0.1:4000/api/screen", "file:///etc/passwd",
                                "javascript:alert(1)", "http://192.168.1.1/"}) {
        SCOPED_TRACE(address);
        recorder.events.clear();
        web->loadRequest(address);
        EXPECT_EQ(web->url(), "");
        EXPECT_EQ(web->describe()["url"], "");
        EXPECT_FALSE(web->isLoading());
        // Words say why, where the page would be.
        EXPECT_NE(web->message().find(" shown"), std::string::npos) << web->message();
        screen.runUntilIdle();
        EXPECT_EQ(recorder.events,
                  std::vector<std::string>{"fail: the address cannot be shown"});
    }
    EXPECT_TRUE(log.contains("only public http and https addresses"));
}

// Names that a resolver answers with this computer's or the local network's addresses.
TEST_F(WebViewTest, ANameThatLeadsHereOrNowhereIsNotShownAndSaysWhy) {
    // The resolver is replaced so that names give fixed answers: a loopback address, a link-local
    // address, no answer at all (for a name that cannot be found), or an address that passes the
    // check.
    core::WebAddress::setResolver([](const std::string& host) {
        using Addresses = std::optional<std::vector<std::string>>;
        if (host == "localtest.me" || host == "127.0.0.1.nip.io")
            return Addresses(std::vector<std::string>{"127.0.0.1"});
        if (host == "router.example.org") return Addresses(std::vector<std::string>{"fe80::1"});
        if (host == "offline.example.org") return Addresses();
        return Addresses(std::vector<std::string>{"203.0.113.10"});
    });
    struct Case {
        const char* address;
        const char* words;
    };
    const Case cases[] = {
        {"http://localtest.me:4000/api/screen",
         "This page is not shown: localtest.me leads to 127.0.0.1, an address on this computer "
         "or its local network, not the public web."},
        {"https://127.0.0.1.nip.io/", "127.0.0.1.nip.io leads to 127.0.0.1"},
        {"https://router.example.org/", "router.example.org leads to fe80::1"},
        {"https://offline.example.org/",
         "This page could not be loaded: offline.example.org cannot be found. You may be "
         "offline."},
    };
    // Unlike literal addresses, a name has to be resolved first. So a start is reported before the
    // failure, and both show up only after the loop runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        recorder.events.clear();
        web->loadRequest(c.address);
        screen.runUntilIdle();
        EXPECT_EQ(web->url(), "");
        EXPECT_FALSE(web->isLoading());
        EXPECT_NE(web->message().find(c.words), std::string::npos) << web->message();
        // The words in message() are the same ones describe() reports for the page area.
        EXPECT_EQ(web->describe()["message"], web->message());
        EXPECT_EQ(recorder.events,
                  (std::vector<std::string>{"start", "fail: the address cannot be shown"}));
    }
}

TEST_F(WebViewTest, APageThatCouldNotBeLoadedLeavesWordsInsteadOfTheBrowsersBrokenPage) {
    // The page answers that it failed (the browser is offline, say), or never answers.
    web->loadRequest("https://example.org/page");
    screen.runUntilIdle();
    // A "failed" answer leaves the URL empty and puts fixed offline words where the page would be.
    EXPECT_FALSE(answer(web->loadNumber(), "failed"));
    EXPECT_EQ(web->url(), "");
    EXPECT_EQ(web->message(), "This page could not be loaded: you may be offline.");
    // The new load clears those words, and its time-out then brings back the same words as a
    // failed answer does.
    web->loadRequest("https://example.org/slow");
    screen.runUntilIdle();
    EXPECT_EQ(web->message(), "") << "a new load clears the words";
    screen.advance(WebView::kLoadTimeoutSeconds + 1);
    EXPECT_EQ(web->url(), "");
    EXPECT_EQ(web->message(), "This page could not be loaded: you may be offline.");
}

// Three inputs are refused: a bare string, an object without a result, and an unknown result word.
// None of them ends the load.
TEST_F(WebViewTest, MalformedLoadAnswersAreRefused) {
    web->loadRequest("https://example.org/");
    EXPECT_TRUE(screen.input(web, "load", "finished"));
    EXPECT_TRUE(screen.input(web, "load", {{"load", web->loadNumber()}}));
    EXPECT_TRUE(screen.input(web, "load", {{"load", web->loadNumber()}, {"result", "maybe"}}));
    EXPECT_TRUE(web->isLoading());
}

TEST_F(WebViewTest, StoppingALoadReportsNothing) {
    // Stopping before the loop turns means that not even the start is reported. The time-out that
    // follows reports nothing either.
    web->loadRequest("https://example.org/");
    web->stopLoading();
    screen.advance(WebView::kLoadTimeoutSeconds + 1);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_FALSE(web->isLoading());
}

// A selected row shows its selected background and the highlighted images of its accessory.
TEST(TableViewCellTest, ASelectedCellShowsItsSelectedBackgroundAndHighlightedImages) {
    TestScreen screen;
    TableViewCell cell(TableViewCell::Style::Default, "row");
    auto selected = std::make_unique<View>(cell.bounds());
    selected->setBackgroundColor(Color::systemBlue());
    cell.setSelectedBackgroundView(std::move(selected));
    // The accessory is a 26 by 26 image view. Its highlighted image is what selection switches to.
    auto check = std::make_unique<ImageView>(Rect(0, 0, 26, 26), Image::named("unchecked"));
    check->setHighlightedImage(Image::named("checked"));
    cell.setAccessoryView(std::move(check));
    auto* accessory = dynamic_cast<ImageView*>(cell.accessoryView());
    ASSERT_NE(accessory, nullptr);

    // The selected background stays hidden until the cell is selected, and is hidden again when it
    // is deselected.
    EXPECT_TRUE(cell.selectedBackgroundView()->isHidden());
    EXPECT_FALSE(accessory->isHighlighted());
    cell.setSelected(true);
    EXPECT_FALSE(cell.selectedBackgroundView()->isHidden());
    EXPECT_TRUE(accessory->isHighlighted());
    cell.setSelected(false);
    EXPECT_TRUE(cell.selectedBackgroundView()->isHidden());
    EXPECT_FALSE(accessory->isHighlighted());

    // The accessory sits at the right edge, and the text stops before it.
    cell.setFrame(Rect(0, 0, 375, 50));
    cell.textLabel()->setText("Row");
    cell.layoutIfNeeded();
    // With a 50-point row, the accessory's right edge is 15 points in (375 − 15 = 360). It is
    // centred vertically: (50 − 26) / 2 = 12.
    EXPECT_DOUBLE_EQ(accessory->frame().maxX(), 375 - 15);
    EXPECT_DOUBLE_EQ(accessory->frame().y(), 12);
    EXPECT_LE(cell.textLabel()->frame().maxX(), accessory->frame().x());
}

}  // namespace
