/*
 * Turns the share sheet's items and application activities into a column of buttons, each a
 * closure that does its work and then calls finish. sharedText and mailAddress join the values of
 * the non-file items; file items give only download buttons and their names in the summary label.
 * finish acts once: it dismisses the sheet and, when the dismissal completes, runs an optional
 * follow-up and then the completion handler. loadView lays out the summary label above 50-point
 * rows and pins the sheet to the window's bottom.
 */
#include "platform/ui/ActivityViewController.h"

#include "platform/core/WebAddress.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace sondrift::ui {
namespace {
constexpr double kRow = 50;
constexpr double kMargin = 8;

bool sharesText(const ActivityViewController::Item& item) {
    return item.kind != ActivityViewController::Item::Kind::File;
}
}  // namespace

std::optional<ActivityViewController::Activity> ActivityViewController::postOnPage(
    std::string type, const std::string& page) {
    if (!core::WebAddress::isPublicWebAddress(page)) return std::nullopt;
    // parse is dereferenced only for an address that has already passed isPublicWebAddress.
    std::string host = core::WebAddress::parse(page)->host;
    if (host.rfind("www.", 0) == 0) host.erase(0, 4);
    return Activity{std::move(type), "Copy and Open " + host,
                    [page](const ActivityViewController& sheet) {
                        Application::shared().copyToClipboard(sheet.sharedText());
                        Application::shared().openURL(page);
                    }};
}

ActivityViewController::ActivityViewController(std::vector<Item> items,
                                               std::vector<Activity> applicationActivities)
    : items_(std::move(items)), applicationActivities_(std::move(applicationActivities)) {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

std::string ActivityViewController::sharedText() const {
    std::string text;
    for (const Item& item : items_) {
        // Files and empty values are skipped, so separators fall only between shared values: items
        // Text "hi", File "/a.png" and URL "u" give "hi\nu".
        if (!sharesText(item) || item.value.empty()) continue;
        text += (text.empty() ? "" : "\n") + item.value;
    }
    return text;
}

std::optional<std::string> ActivityViewController::mailAddress() const {
    std::string body;
    for (const Item& item : items_) {
        if (!sharesText(item) || item.value.empty()) continue;
        // Mail uses CRLF line breaks, unlike the clipboard text.
        body += (body.empty() ? "" : "\r\n") + item.value;
    }
    if (body.empty()) return std::nullopt;
    std::string address = "mailto:?";
    if (!subject_.empty()) address += "subject=" + core::WebAddress::percentEncode(subject_) + "&";
    return address + "body=" + core::WebAddress::percentEncode(body);
}

void ActivityViewController::loadView() {
    auto root = std::make_unique<View>(Window::main().bounds());
    root->setBackgroundColor(Color::black().withAlpha(0.4));
    auto* sheet = root->add<View>();
    sheet->setBackgroundColor(Color::white(0.97));
    sheet->setCornerRadius(14);

    std::vector<std::pair<std::string, std::function<void()>>> actions;
    for (const Activity& activity : applicationActivities_) {
        actions.emplace_back(activity.title, [this, activity] {
            // A missing perform still finishes the sheet with the activity's type.
            if (activity.perform) activity.perform(*this);
            finish(activity.type, true);
        });
    }
    if (auto mail = mailAddress()) {
        actions.emplace_back("Mail", [this, address = *mail] {
            Application::shared().openURL(address);
            finish("mail", true);
        });
    }
    if (!sharedText().empty()) {
        actions.emplace_back("Copy", [this] {
            Application::shared().copyToClipboard(sharedText());
            finish("copy", true);
        });
    }
    for (const Item& item : items_) {
        if (item.kind != Item::Kind::File) continue;
        actions.emplace_back("Save to Downloads", [this, path = item.value] {
            Application::shared().offerFile(path);
            // The browser's download happens beside the phone; the phone says that it does.
            std::string name = std::filesystem::path(path).filename().string();
            // The follow-up notice is shown only once the sheet has been dismissed.
            finish("download", true, [name] {
                ProgressHUD::showInfoWithStatus("Downloading \u201c" + name + "\u201d in the browser.");
            });
        });
    }
    for (const Item& item : items_) {
        if (item.kind != Item::Kind::URL || !core::WebAddress::isPublicWebAddress(item.value))
            continue;
        actions.emplace_back("Open in Browser", [this, url = item.value] {
            Application::shared().openURL(url);
            finish("openURL", true);
        });
    }
    // Cancel is always offered, last, and reports an empty type with false.
    actions.emplace_back("Cancel", [this] { finish("", false); });

    std::string summary;
    for (const Item& item : items_) {
        std::string shown = item.kind == Item::Kind::File
                                ? std::filesystem::path(item.value).filename().string()
                                : item.value;
        summary += (summary.empty() ? "" : "\n") + shown;
    }
    double width = Window::kWidth - 2 * kMargin;
    auto* label = sheet->add<Label>(Rect(kMargin, kMargin, width - 2 * kMargin, 0), summary);
    label->setNumberOfLines(0);
    label->setTextAlignment(TextAlignment::Center);
    label->setFont(Font::system(13));
    label->setTextColor(Color::gray());
    // y ends at the label's fitted bottom: a label 32 points tall gives y = 40, then 48 for the
    // first row.
    double y = kMargin + label->sizeThatFits(Size{width - 2 * kMargin, 0}).height;
    label->setSize(Size{width - 2 * kMargin, y - kMargin});
    y += kMargin;
    for (auto& [title, action] : actions) {
        auto* button = sheet->add<Button>(Rect(0, y, width, kRow), Button::Type::System);
        button->setTitle(title);
        // A long title (a long host name) takes a smaller font rather than being cut.
        Font font = title == "Cancel" ? Font::boldSystem(20) : Font::system(20);
        while (font.size > 14 && font.widthOf(title) * 1.05 > width - 4 * kMargin) font.size -= 1;
        // The loop above shrinks the font a point at a time while the title plus 5% is wider than
        // the row less 32 points, stopping at 14.
        button->setTitleFont(font);
        button->setBorderWidth(0.5);
        button->setBorderColor(Color::white(0.8));
        button->onTap = action;
        buttons_.push_back(button);
        y += kRow;
    }
    // The sheet is as tall as the final y and ends kMargin above the window's bottom.
    sheet->setFrame(Rect(kMargin, Window::kHeight - kMargin - y, width, y));
    setView(std::move(root));
}

Button* ActivityViewController::buttonTitled(const std::string& title) const {
    for (Button* button : buttons_) {
        if (button->currentTitle() == title) return button;
    }
    return nullptr;
}

std::vector<std::string> ActivityViewController::buttonTitles() const {
    std::vector<std::string> titles;
    for (Button* button : buttons_) titles.push_back(button->currentTitle());
    return titles;
}

void ActivityViewController::finish(const std::string& activity, bool completed,
                                    std::function<void()> after) {
    // finished_ makes a second tap during the dismissal do nothing, so the handler runs at most
    // once.
    if (finished_) return;
    finished_ = true;
    // The closure keeps the controller alive until the dismissal completes; this needs the
    // controller to be owned by a shared_ptr.
    auto self = std::static_pointer_cast<ActivityViewController>(shared_from_this());
    dismiss(true, [self, activity, completed, after = std::move(after)] {
        if (after) after();
        // Copying first lets the handler run after the member is cleared.
        auto handler = self->completionHandler;
        self->completionHandler = nullptr;  // it may hold the sheet
        if (handler) handler(activity, completed);
    });
}

}  // namespace sondrift::ui
