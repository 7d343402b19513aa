#include "platform/ui/ActivityViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace sondrift::ui {
namespace {
constexpr double kRow = 50;
constexpr double kMargin = 8;
}  // namespace

ActivityViewController::ActivityViewController(std::vector<Item> items) : items_(std::move(items)) {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

void ActivityViewController::loadView() {
    auto root = std::make_unique<View>(Window::main().bounds());
    root->setBackgroundColor(Color::black().withAlpha(0.4));
    auto* sheet = root->add<View>();
    sheet->setBackgroundColor(Color::white(0.97));
    sheet->setCornerRadius(14);

    std::vector<std::pair<std::string, std::function<void()>>> actions;
    for (const Item& item : items_) {
        if (item.kind == Item::Kind::File) {
            actions.emplace_back("Save to Downloads", [this, path = item.value] {
                Application::shared().offerFile(path);
                finish("download", true);
            });
        } else if (item.kind == Item::Kind::URL) {
            actions.emplace_back("Open in Browser", [this, url = item.value] {
                Application::shared().openURL(url);
                finish("openURL", true);
            });
        }
    }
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
    double y = kMargin + label->sizeThatFits(Size{width - 2 * kMargin, 0}).height;
    label->setSize(Size{width - 2 * kMargin, y - kMargin});
    y += kMargin;
    for (auto& [title, action] : actions) {
        auto* button = sheet->add<Button>(Rect(0, y, width, kRow), Button::Type::System);
        button->setTitle(title);
        button->setTitleFont(title == "Cancel" ? Font::boldSystem(20) : Font::system(20));
        button->setBorderWidth(0.5);
        button->setBorderColor(Color::white(0.8));
        button->onTap = action;
        buttons_.push_back(button);
        y += kRow;
    }
    sheet->setFrame(Rect(kMargin, Window::kHeight - kMargin - y, width, y));
    setView(std::move(root));
}

Button* ActivityViewController::buttonTitled(const std::string& title) const {
    for (Button* button : buttons_) {
        if (button->currentTitle() == title) return button;
    }
    return nullptr;
}

void ActivityViewController::finish(const std::string& activity, bool completed) {
    if (finished_) return;
    finished_ = true;
    auto self = std::static_pointer_cast<ActivityViewController>(shared_from_this());
    dismiss(true, [self, activity, completed] {
        auto handler = self->completionHandler;
        self->completionHandler = nullptr;  // it may hold the sheet
        if (handler) handler(activity, completed);
    });
}

}  // namespace sondrift::ui
