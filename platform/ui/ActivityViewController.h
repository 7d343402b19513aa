#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace sondrift::ui {

// The share sheet. There are no other applications to share with here, so it offers what the
// browser can do with the items: download a file, open a web address. Presented like an
// action sheet; the completion tells which activity ran ("download", "openURL") and whether
// one did (false for Cancel).
class ActivityViewController : public ViewController {
  public:
    struct Item {
        enum class Kind { Text, URL, File };
        Kind kind;
        std::string value;  // the text, the address or the file's path
    };

    explicit ActivityViewController(std::vector<Item> items);

    const std::vector<Item>& items() const { return items_; }
    // The subject that a target with one (a mail) gives the shared items.
    const std::string& subject() const { return subject_; }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    std::function<void(const std::string& activityType, bool completed)> completionHandler;

    // The buttons of the sheet, for tests: "Save to Downloads", "Open in Browser", "Cancel".
    Button* buttonTitled(const std::string& title) const;

    void loadView() override;

  private:
    void finish(const std::string& activity, bool completed);

    std::vector<Item> items_;
    std::string subject_;
    std::vector<Button*> buttons_;
    bool finished_ = false;
};

}  // namespace sondrift::ui
