#pragma once

#include <string>

#include "app/AppContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace sondrift::app {

// A web page on any address, presented over the recognition result, history and top-ten
// screens for a video-site search (see VideoSearchAddress.h). While it is shown the audio
// session plays back only, so the page's videos sound; back() returns it to play-and-record.
//
// The presenting screen sets the address before the view loads, typically in
// prepareForSegue for "ResultsYoutubeSearch", "YoutubeSearch" or "TopYoutubeSearch":
//   if (auto* web = dynamic_cast<app::WebViewController*>(segue.destination.get()))
//       if (auto address = app::videoSearchAddress(text)) web->setUrl(*address);
class WebViewController : public ui::ViewController {
  public:
    static constexpr const char* kIdentifier = "WebViewController";
    static constexpr double kBarHeight = 64;

    explicit WebViewController(AppContextPtr context) : context_(std::move(context)) {}

    void setUrl(const std::string& url) { url_ = url; }
    const std::string& url() const { return url_; }

    void loadView() override;
    // Switches the audio session to playback and loads the address; without one ("": the
    // video site's setting is not public), the page says why instead.
    void viewDidLoad() override;
    // Switches the audio session back to play-and-record and closes the screen.
    void back();

    ui::WebView* webView() const { return webView_; }
    ui::Button* backButton() const { return backButton_; }

  private:
    // The application's services and what the folders offer one another.
    AppContextPtr context_;
    ui::WebView* webView_ = nullptr;
    ui::Button* backButton_ = nullptr;
    std::string url_;
};

}  // namespace sondrift::app
