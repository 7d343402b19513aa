#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace sondrift::ui {

// The share sheet. There are no other applications on the phone to share with, so it offers
// what the browser can do with the items, as a phone's sheet offers its targets: first the
// application's own activities (a service's page to post on, a desktop application that
// opens a file), then "Mail" (a mailto: address with the subject and the text), "Copy" (the
// text and the addresses onto the clipboard, which the page writes), "Save to Downloads" for
// a file (the phone says that the browser downloads it), "Open in Browser" for a public web
// address, and "Cancel". Presented like an action sheet; the completion tells which activity
// ran (its type: "mail", "copy", "download", "openURL" or an application activity's) and
// whether one did (false for Cancel).
class ActivityViewController : public ViewController {
  public:
    struct Item {
        enum class Kind { Text, URL, File };
        Kind kind;
        std::string value;  // the text, the address or the file's path
    };

    // An activity of the application's own, offered before the sheet's.
    struct Activity {
        std::string type;   // what the completion handler is told
        std::string title;  // the button's
        std::function<void(const ActivityViewController&)> perform;
    };

    // Posting on a service's web page, as far as a browser can: the shared text goes onto the
    // clipboard and the page opens in a new tab, where the user pastes it. Titled "Copy and
    // Open HOST". Nothing when the page is not a public web address.
    static std::optional<Activity> postOnPage(std::string type, const std::string& page);

    explicit ActivityViewController(std::vector<Item> items,
                                    std::vector<Activity> applicationActivities = {});

    const std::vector<Item>& items() const { return items_; }
    // The subject that a target with one (a mail) gives the shared items.
    const std::string& subject() const { return subject_; }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    std::function<void(const std::string& activityType, bool completed)> completionHandler;

    // The texts and addresses of the items, one a line: what "Copy" puts on the clipboard.
    std::string sharedText() const;
    // What "Mail" hands the browser: "mailto:?subject=…&body=…" (no subject when none is set),
    // the body being the shared text; nothing when no item has a text or an address.
    std::optional<std::string> mailAddress() const;

    // The buttons of the sheet, by title ("Mail", "Copy", "Save to Downloads", "Open in
    // Browser", "Cancel", an application activity's), for tests; null when not offered.
    Button* buttonTitled(const std::string& title) const;
    // The titles of the sheet's buttons, in order.
    std::vector<std::string> buttonTitles() const;

    void loadView() override;

  private:
    void finish(const std::string& activity, bool completed, std::function<void()> after = {});

    std::vector<Item> items_;
    std::vector<Activity> applicationActivities_;
    std::string subject_;
    std::vector<Button*> buttons_;
    bool finished_ = false;
};

}  // namespace sondrift::ui
