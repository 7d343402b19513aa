#pragma once

#include "app/AppContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace sondrift::recognition {

// The recognition chooser: music recognition, or the movies-and-TV screen. Main thread only.
class RecognizeSelectViewController : public ui::ViewController {
  public:
    static constexpr const char* kTitle = "Choose An Option";
    static constexpr double kButtonRadius = 70;

    explicit RecognizeSelectViewController(app::AppContextPtr context)
        : context_(std::move(context)) {}

    void loadView() override;
    void viewDidLoad() override;

    // Storyboard actions.
    void musicButtonTapped();
    void moviesButtonTapped();

    ui::Button* musicButton() const { return musicButton_; }
    ui::Button* moviesButton() const { return moviesButton_; }

  private:
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
    ui::Button* musicButton_ = nullptr;
    ui::Button* moviesButton_ = nullptr;
};

// Movies and TV: a screen of content only, without behaviour of its own.
class MoviesTVViewController : public ui::ViewController {
  public:
    static constexpr const char* kTitle = "Movies & TV";
    explicit MoviesTVViewController(app::AppContextPtr context) : context_(std::move(context)) {}
    void loadView() override;

  private:
    // The application's services and what the folders offer one another.
    app::AppContextPtr context_;
};

}  // namespace sondrift::recognition
