/*
 * Exercises a range of controls and overlays on a TestScreen; ControlsFixture installs a fresh
 * root view controller as the main window's root before each test. screen.input and screen.tap
 * return an empty optional when the input is taken and a value when it is refused, and the tests
 * rely on this to check value types, disabled controls and overlay masks. screen.advance moves the
 * clock that drives timed closings, delays and animations. The tests cover value controls, pinch
 * routing, a paging scroll view, ProgressHUD modes and timers, LoadingIndicator, PopupController,
 * the share sheet's buttons and requests, and CustomView rendering to PNG.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/ui/ActivityViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/CustomView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LoadingIndicator.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "tests/support/TestScreen.h"

using namespace sondrift;
using namespace sondrift::ui;

namespace {

// runUntilIdle settles the pending work from installing the root before a test adds views to it.
struct ControlsFixture : ::testing::Test {
    TestScreen screen;
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();

    void SetUp() override {
        Window::main().setRootViewController(root);
        screen.runUntilIdle();
    }
};

// Records each delegate call in order, with the offset at the end of deceleration, so a test can
// compare the whole sequence.
class PageRecorder : public ScrollViewDelegate {
  public:
    std::vector<std::string> calls;
    void scrollViewDidScroll(ScrollView&) override { calls.push_back("scroll"); }
    void scrollViewDidEndDecelerating(ScrollView& s) override {
        calls.push_back("end " + std::to_string(static_cast<int>(s.contentOffset().x)));
    }
};

}  // namespace

TEST_F(ControlsFixture, ValueControlsFireOnlyForInput) {
    auto* slider = root->view()->add<Slider>(Rect(0, 100, 200, 30));
    auto* toggle = root->view()->add<Switch>();
    toggle->setOrigin({0, 200});
    auto* pages = root->view()->add<PageControl>(Rect(0, 300, 160, 8));
    auto* text = root->view()->add<TextView>(Rect(0, 400, 300, 100));
    std::vector<std::string> fired;
    slider->onTouchDown = [&] { fired.push_back("down"); };
    slider->onValueChanged = [&] {
        fired.push_back("slider " + std::to_string(static_cast<int>(slider->value())));
    };
    slider->onTouchUp = [&] { fired.push_back("up"); };
    toggle->onValueChanged = [&] { fired.push_back(toggle->isOn() ? "on" : "off"); };
    pages->onValueChanged = [&] {
        fired.push_back("page " + std::to_string(pages->currentPage()));
    };
    text->onTextChanged = [&] { fired.push_back("text " + text->text()); };

    slider->setMaximumValue(60);
    slider->setValue(30);
    toggle->setOn(true);
    pages->setNumberOfPages(7);
    pages->setCurrentPage(3);
    text->setText("code");
    // Setting values from code fires none of the handlers; only input through the screen does.
    EXPECT_TRUE(fired.empty());

    struct Case {
        View* view;
        std::string action;
        nlohmann::json value;
        bool error;
    };
    // Each case pairs an input with whether it is refused. A string for the slider, a number for
    // the switch, null for the page control and a boolean for the text view are the wrong types.
    std::vector<Case> cases = {
        {slider, "value", 45, false},   {slider, "value", "45", true},
        {slider, "value", 1000, false}, {toggle, "value", false, false},
        {toggle, "value", 1, true},     {toggle, "tap", nullptr, false},
        {pages, "value", 5, false},     {pages, "value", nullptr, true},
        {text, "text", "typed", false}, {text, "text", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(screen.input(c.view, c.action, c.value).has_value(), c.error)
            << c.action << " " << c.value.dump();
    }
    // Each accepted slider value fires down, the value, then up, and 1000 is reported as 60. The
    // switch value false gives off, and the tap turns it back on.
    EXPECT_EQ(fired, (std::vector<std::string>{"down", "slider 45", "up", "down", "slider 60", "up",
                                               "off", "on", "page 5", "text typed"}));
    EXPECT_EQ(slider->value(), 60) << "clamped to the maximum";

    slider->setEnabled(false);
    // A disabled slider refuses input.
    EXPECT_TRUE(screen.input(slider, "value", 1).has_value());
    // With seven pages, the current page is clamped to 6; with no pages it falls to 0.
    pages->setCurrentPage(99);
    EXPECT_EQ(pages->currentPage(), 6);
    pages->setNumberOfPages(0);
    EXPECT_EQ(pages->currentPage(), 0);
}

// A pinch reaches the view that asked for it, step by step; on a view where neither it nor an
// ancestor takes one, it does nothing (as a tap on the background).
TEST_F(ControlsFixture, APinchReachesOnlyAViewThatTakesIt) {
    auto* content = root->view()->add<View>(Rect(0, 100, 375, 200));
    auto* plain = root->view()->add<View>(Rect(0, 400, 375, 100));
    std::vector<double> steps;
    content->onPinch = [&steps](double scale) { steps.push_back(scale); };
    // Once onPinch is set, the root's first child describes itself as taking pinches.
    EXPECT_EQ(Window::main().describe()["root"]["children"][0].value("pinch", false), true);
    EXPECT_EQ(screen.input(content, "pinch", 1.25), std::nullopt);
    EXPECT_EQ(screen.input(content, "pinch", 0.5), std::nullopt);
    EXPECT_EQ(steps, (std::vector<double>{1.25, 0.5}));
    // A negative or non-numeric scale is refused and never reaches the handler.
    EXPECT_TRUE(screen.input(content, "pinch", -1).has_value());
    EXPECT_TRUE(screen.input(content, "pinch", "wide").has_value());
    EXPECT_EQ(steps.size(), 2u);
    // plain has no taker in its ancestry, so its pinch is taken and ignored.
    EXPECT_EQ(screen.input(plain, "pinch", 2), std::nullopt);
    EXPECT_EQ(steps.size(), 2u);
    EXPECT_FALSE(Window::main().describe()["root"]["children"][1].contains("pinch"));
}

TEST_F(ControlsFixture, PagingScrollViewSnapsToPagesAndReportsTheEnd) {
    auto* scroll = root->view()->add<ScrollView>(Rect(0, 0, 375, 667));
    scroll->setContentSize({375 * 3, 0});
    scroll->setPagingEnabled(true);
    PageRecorder recorder;
    scroll->setDelegate(&recorder);
    auto* page2 = scroll->add<Label>(Rect(375, 100, 100, 20), "second");

    // An offset of 400 snaps to the nearest page, 375. The delegate hears one scroll, then the end
    // of deceleration at the snapped offset.
    EXPECT_EQ(screen.input(scroll, "scroll", {{"x", 400}, {"y", 0}}), std::nullopt);
    EXPECT_EQ(scroll->contentOffset().x, 375);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"scroll", "end 375"}));
    EXPECT_EQ(page2->frameInWindow().x(), 0) << "children move with the content";
    nlohmann::json described = Window::main().describe();
    // The described frame also reflects the offset, so it reads 0 rather than 375.
    EXPECT_EQ(described["root"]["children"][0]["children"][0]["frame"]["x"], 0);

    // From 375, one left swipe reaches 750, the last page, and the second leaves it there.
    EXPECT_EQ(screen.input(scroll, "swipe", "left"), std::nullopt);
    EXPECT_EQ(screen.input(scroll, "swipe", "left"), std::nullopt);
    EXPECT_EQ(scroll->contentOffset().x, 750) << "never beyond the last page";
    // A negative offset clamps to the first page.
    EXPECT_EQ(screen.input(scroll, "scroll", {{"x", -500}, {"y", 0}}), std::nullopt);
    EXPECT_EQ(scroll->contentOffset().x, 0);

    recorder.calls.clear();
    scroll->setContentOffset({375, 0});
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"scroll"}))
        << "code scrolls without a deceleration";
    // A non-numeric offset is refused.
    EXPECT_TRUE(screen.input(scroll, "scroll", {{"x", "far"}}).has_value());
    // The delegate is cleared before recorder, a local, goes out of scope.
    scroll->setDelegate(nullptr);
}

TEST_F(ControlsFixture, ProgressOverlayShowsStatesAndClosesItselfOnTheClock) {
    ProgressHUD::showWithStatus("Importing");
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::mode(), ProgressHUD::Mode::Loading);
    nlohmann::json state = Window::main().describe();
    ASSERT_EQ(state["overlays"].size(), 1u);
    EXPECT_EQ(state["overlays"][0]["kind"], "progressHUD");
    EXPECT_EQ(state["overlays"][0]["status"], "Importing");
    EXPECT_NE(screen.findText("Importing"), nullptr);
    // A minute on the clock does not close a loading overlay.
    screen.advance(60);
    EXPECT_TRUE(ProgressHUD::isVisible()) << "loading stays until dismissed";

    // Showing progress replaces the loading overlay rather than stacking a second one.
    ProgressHUD::showProgress(0.5, "Half");
    EXPECT_EQ(ProgressHUD::progress(), 0.5);
    EXPECT_EQ(Window::main().overlays().size(), 1u) << "one overlay at a time";

    std::string text =
        "File duration cannot be less than 30 seconds to create ringtones. Please choose another "
        "file";
    ProgressHUD::showErrorWithStatus(text);
    double duration = ProgressHUD::displayDuration(text);
    // The time grows with the text: 0.06 seconds per character plus 0.5.
    EXPECT_NEAR(duration, text.size() * 0.06 + 0.5, 1e-9);
    screen.advance(duration - 0.01);
    EXPECT_TRUE(ProgressHUD::isVisible());
    // Success shown just before the error's time runs out replaces the error. For Saved,
    // displayDuration gives 5 seconds, not the 0.8 the per-character figure would.
    ProgressHUD::showSuccessWithStatus("Saved");
    screen.advance(0.02);
    EXPECT_TRUE(ProgressHUD::isVisible()) << "the error's timer does not close the new success";
    EXPECT_EQ(ProgressHUD::displayDuration("Saved"), 5.0);
    screen.advance(5.0);
    EXPECT_FALSE(ProgressHUD::isVisible());
}

TEST_F(ControlsFixture, OverlayMaskDecidesWhetherTheScreenTakesInput) {
    auto* button = root->view()->add<Button>(Rect(0, 0, 100, 44));
    int taps = 0;
    button->onTap = [&] { ++taps; };
    // Under the default mask, taps pass through. Under a Clear mask, the tap is refused while the
    // overlay shows, and after dismissal taps work again, so two taps count.
    ProgressHUD::show();
    EXPECT_EQ(screen.tap(button), std::nullopt) << "no mask: the screen stays usable";
    ProgressHUD::dismiss();
    ProgressHUD::setMaskType(ProgressHUD::MaskType::Clear);
    ProgressHUD::show();
    EXPECT_TRUE(screen.tap(button).has_value());
    ProgressHUD::dismiss();
    EXPECT_EQ(screen.tap(button), std::nullopt);
    EXPECT_EQ(taps, 2);
}

// A pinch reaches the nearest view that takes one, from any view inside it, and says so in
// its description; elsewhere it does nothing, as a tap on the background.
TEST_F(ControlsFixture, APinchGoesToTheViewThatTakesOne) {
    auto* content = root->view()->add<View>(Rect(0, 100, 300, 150));
    auto* inside = content->add<ImageView>(Rect(0, 0, 300, 150));
    auto* elsewhere = root->view()->add<View>(Rect(0, 300, 300, 50));
    std::vector<double> scales;
    content->onPinch = [&](double scale) { scales.push_back(scale); };
    // A pinch on the image view inside content reaches content's handler, the nearest ancestor
    // that takes one.
    EXPECT_EQ(screen.input(inside, "pinch", 1.5), std::nullopt);
    EXPECT_EQ(screen.input(content, "pinch", 0.5), std::nullopt);
    EXPECT_EQ(scales, (std::vector<double>{1.5, 0.5}));
    // elsewhere is a sibling with no taker, so its pinch is taken and dropped.
    EXPECT_EQ(screen.input(elsewhere, "pinch", 2.0), std::nullopt);
    EXPECT_EQ(scales.size(), 2u);
    EXPECT_EQ(content->describe().value("pinch", false), true);
    EXPECT_FALSE(elsewhere->describe().contains("pinch"));
}

TEST_F(ControlsFixture, LoadingIndicatorRunsWorkBetweenTwoDelays) {
    auto* effect = root->view()->add<Button>(Rect(0, 0, 100, 44));
    effect->onTap = [] {};
    auto* loading = root->view()->add<LoadingIndicator>(root->view()->bounds());
    loading->setTitle("Processing");
    std::atomic<bool> worked{false};
    bool completed = false;
    // showWhileExecuting returns true when it starts. The work runs once 0.4 seconds have passed,
    // and the completion runs 0.4 seconds after that.
    EXPECT_TRUE(loading->showWhileExecuting([&] { worked = true; }, [&] { completed = true; }));
    EXPECT_TRUE(loading->isShowing());
    EXPECT_FALSE(loading->showWhileExecuting([] {}, [] {})) << "no second run while one shows";
    EXPECT_TRUE(screen.tap(effect).has_value()) << "the screen below takes no input";
    screen.advance(0.39);
    EXPECT_FALSE(worked);
    screen.advance(0.01);
    EXPECT_TRUE(worked);
    EXPECT_FALSE(loading->isShowing()) << "hidden once the work has returned";
    EXPECT_FALSE(completed);
    screen.advance(0.4);
    EXPECT_TRUE(completed);
    // After the completion, the button takes taps again.
    EXPECT_EQ(screen.tap(effect), std::nullopt);
}

TEST_F(ControlsFixture, LoadingIndicatorDestroyedMidWayRunsNoCompletion) {
    auto* loading = root->view()->add<LoadingIndicator>(root->view()->bounds());
    bool completed = false;
    loading->showWhileExecuting([] {}, [&] { completed = true; });
    // The indicator is removed before either delay passes, and the completion never runs, even
    // after a full second.
    loading->removeFromSuperview();
    screen.advance(1.0);
    EXPECT_FALSE(completed);
}

TEST_F(ControlsFixture, PopupClosesByItsButtonOrTheBackground) {
    std::vector<std::unique_ptr<View>> contents;
    auto title = std::make_unique<Label>(Rect(), "Coming Soon");
    title->setFont(Font::boldSystem(24));
    title->setNumberOfLines(0);
    auto ok = std::make_unique<Button>(Rect(0, 0, 0, 40));
    ok->setTitle("OK");
    Button* okButton = ok.get();
    contents.push_back(std::move(title));
    contents.push_back(std::move(ok));
    // The popup takes the views it shows, and okButton keeps a raw pointer to the button it now
    // holds.
    auto popup = std::make_shared<PopupController>(std::move(contents));
    int dismissed = 0;
    popup->onDidDismiss = [&] { ++dismissed; };
    std::weak_ptr<PopupController> weak = popup;
    // The handler holds a weak pointer, so it does not keep the popup alive and does nothing once
    // the popup is gone.
    okButton->onTap = [weak] {
        if (auto p = weak.lock()) p->dismiss(true);
    };

    popup->present(true);
    EXPECT_TRUE(popup->isPresented());
    EXPECT_NE(screen.findText("Coming Soon"), nullptr);
    EXPECT_EQ(Window::main().describe()["overlays"][0]["kind"], "popup");
    EXPECT_EQ(screen.tap(screen.findText("Coming Soon")), std::nullopt)
        << "a tap inside stays inside";
    EXPECT_TRUE(popup->isPresented());
    // Tapping OK dismisses with animation. The popup stops being presented and its text leaves at
    // once, but onDidDismiss runs only after 0.3 seconds.
    EXPECT_EQ(screen.tap(okButton), std::nullopt);
    EXPECT_FALSE(popup->isPresented());
    EXPECT_EQ(screen.findText("Coming Soon"), nullptr);
    screen.advance(0.3);
    EXPECT_EQ(dismissed, 1);

    popup->present(false);
    // Presented without animation, the popup's background is the first overlay, and a tap on it
    // closes the popup.
    View* mask = Window::main().overlays().front();
    EXPECT_EQ(screen.tap(mask), std::nullopt);
    EXPECT_FALSE(popup->isPresented());
}

TEST_F(ControlsFixture, ShareSheetOffersTheFileAsADownloadAndSaysSo) {
    std::string activity;
    bool done = false;
    auto sheet = std::make_shared<ActivityViewController>(std::vector<ActivityViewController::Item>{
        {ActivityViewController::Item::Kind::File,
         (screen.env().documents() / "take.mp3").string()}});
    sheet->completionHandler = [&](const std::string& type, bool completed) {
        activity = type;
        done = completed;
    };
    root->presentViewController(sheet, true);
    screen.advance(0.3);
    EXPECT_TRUE(root->isVisible()) << "the sheet leaves the screen below on screen";
    // A file has no text to mail or copy.
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"Save to Downloads", "Cancel"}));
    EXPECT_EQ(screen.tap(sheet->buttonTitled("Save to Downloads")), std::nullopt);
    screen.advance(0.3);
    EXPECT_EQ(activity, "download");
    EXPECT_TRUE(done);
    // The download is handed to the browser as a request naming the file, and offeredFile finds
    // the offered file by the request's id.
    auto requests = Application::shared().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["name"], "take.mp3");
    EXPECT_EQ(Application::shared().offeredFile(requests[0]["id"].get<std::uint64_t>())->filename(),
              "take.mp3");
    // The download happens in the browser; the phone says so.
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::mode(), ProgressHUD::Mode::Info);
    EXPECT_EQ(ProgressHUD::status(), "Downloading \u201ctake.mp3\u201d in the browser.");
}

TEST_F(ControlsFixture, ShareSheetMailsCopiesAndOpensWhatAPhonesSheetWould) {
    using Sheet = ActivityViewController;
    const std::vector<Sheet::Item> items{{Sheet::Item::Kind::Text, "Hear this & that"},
                                         {Sheet::Item::Kind::URL, "https://example.org/app?id=1"}};
    auto post = Sheet::postOnPage("socialPage", "https://www.social.example.org/maker");
    ASSERT_TRUE(post.has_value());
    EXPECT_EQ(post->title, "Copy and Open social.example.org");
    // Pages that are no public web address are not offered, nor opened.
    for (const char* page : {"http://127.0.0.1/", "file:///etc/passwd", "javascript:alert(1)", ""})
        EXPECT_FALSE(Sheet::postOnPage("socialPage", page).has_value()) << page;

    // One sheet per activity; each offers the same buttons and answers with its requests.
    struct Case {
        const char* button;
        const char* type;
        std::vector<std::pair<std::string, std::string>> requests;  // type, url or text
    };
    // The copied text is the two items joined by a newline.
    const std::string text = "Hear this & that\nhttps://example.org/app?id=1";
    // Cancel runs the completion with an empty type and makes no request.
    const Case cases[] = {
        {"Copy and Open social.example.org", "socialPage",
         {{"copy", text}, {"openURL", "https://www.social.example.org/maker"}}},
        {"Mail", "mail",
         {{"openURL", "mailto:?subject=Look%21&body=Hear%20this%20%26%20that%0D%0A"
                      "https%3A%2F%2Fexample.org%2Fapp%3Fid%3D1"}}},
        {"Copy", "copy", {{"copy", text}}},
        {"Open in Browser", "openURL", {{"openURL", "https://example.org/app?id=1"}}},
        {"Cancel", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Requests are cleared before each sheet, so only that button's requests are compared.
        Application::shared().reset();
        auto sheet = std::make_shared<Sheet>(items, std::vector<Sheet::Activity>{*post});
        sheet->setSubject("Look!");
        std::string ran = "none";
        // ran starts as none, so a completion that never ran would show.
        sheet->completionHandler = [&](const std::string& type, bool) { ran = type; };
        root->presentViewController(sheet, true);
        screen.advance(0.3);
        EXPECT_EQ(sheet->buttonTitles(),
                  (std::vector<std::string>{"Copy and Open social.example.org", "Mail", "Copy",
                                            "Open in Browser", "Cancel"}));
        EXPECT_EQ(screen.tap(sheet->buttonTitled(c.button)), std::nullopt);
        screen.advance(0.3);
        EXPECT_EQ(ran, c.type);
        std::vector<std::pair<std::string, std::string>> made;
        for (const auto& request : Application::shared().requests())
            made.emplace_back(request["type"].get<std::string>(),
                              request.value("url", request.value("text", "")));
        EXPECT_EQ(made, c.requests);
        EXPECT_FALSE(ProgressHUD::isVisible()) << "only a download is told";
    }

    // Without a subject the mail has none; a private address is never offered to open.
    Application::shared().reset();
    Sheet plain({{Sheet::Item::Kind::Text, "x"}, {Sheet::Item::Kind::URL, "http://192.168.1.2/"}});
    EXPECT_EQ(plain.mailAddress(), "mailto:?body=x%0D%0Ahttp%3A%2F%2F192.168.1.2%2F");
    auto shown = std::make_shared<Sheet>(plain.items());
    root->presentViewController(shown, false);
    // The private address gets no Open in Browser button, while Copy remains.
    EXPECT_EQ(shown->buttonTitled("Open in Browser"), nullptr);
    EXPECT_NE(shown->buttonTitled("Copy"), nullptr);
    shown->dismiss(false);

    // A long host name takes a smaller font rather than being cut.
    auto far = Sheet::postOnPage("socialPage", "https://www.social-network.example.org/me");
    auto wide = std::make_shared<Sheet>(items, std::vector<Sheet::Activity>{*far});
    root->presentViewController(wide, false);
    Button* button = wide->buttonTitled(far->title);
    ASSERT_NE(button, nullptr);
    EXPECT_LT(button->titleFont().size, 20);
    // The smaller title fits the button's width less 16 points, while Mail keeps the full 20-point
    // font.
    EXPECT_LE(button->titleFont().widthOf(button->currentTitle()), button->frame().width() - 16);
    EXPECT_EQ(wide->buttonTitled("Mail")->titleFont().size, 20);
}

TEST_F(ControlsFixture, CustomDrawingsComeAsPNGAndBumpTheirRevision) {
    auto* ring = root->view()->add<CustomView>(Rect(10, 10, 50, 50));
    double progress = 0.25;
    ring->onDraw = [&](cairo_t* cr, const Rect& bounds) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 0, 0, bounds.width() * progress, bounds.height());
        cairo_fill(cr);
    };
    // The description marks the view as custom and carries a rendered revision that
    // setNeedsDisplay raises.
    auto described = Window::main().describe()["root"]["children"][0];
    EXPECT_EQ(described["kind"], "custom");
    auto first = described["rendered"].get<std::uint64_t>();
    ring->setNeedsDisplay();
    EXPECT_GT(Window::main().describe()["root"]["children"][0]["rendered"].get<std::uint64_t>(),
              first);

    auto png = Window::main().renderedPNG(ring->id());
    ASSERT_TRUE(png.has_value());
    auto image = Image::fromPNG(*png, 2);
    ASSERT_NE(image, nullptr);
    // The 50-point view comes back 100 pixels wide, two pixels per point.
    EXPECT_EQ(image->pixelWidth(), 100);
    auto px = image->rgba();
    // The first pixel's alpha is at index 3. The pixel at column 90 of row 50 lies past the drawn
    // quarter, which ends at column 25.
    EXPECT_EQ(px[3], 255) << "the left quarter is drawn";
    EXPECT_EQ(px[(50 * 100 + 90) * 4 + 3], 0) << "the right part is clear";

    auto* label = root->view()->add<Label>(Rect(0, 0, 10, 10), "x");
    // A label has no rendered PNG, an image view made from RGBA pixels has one, and an unknown id
    // gives none.
    EXPECT_FALSE(Window::main().renderedPNG(label->id()).has_value());
    auto* picture =
        root->view()->add<ImageView>(Rect(0, 0, 10, 10), Image::fromRGBA(1, 1, {255, 0, 0, 255}));
    EXPECT_TRUE(Window::main().renderedPNG(picture->id()).has_value())
        << "pixels made in memory are rendered";
    EXPECT_FALSE(Window::main().renderedPNG(987654321).has_value());
}
