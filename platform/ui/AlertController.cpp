/*
 * Builds an alert or action sheet as a box holding a title, a message, text fields and one button
 * per action, laid out again by layout() after each change. addAction and addTextField load the
 * view first so that box_ exists, and actions_ and buttons_ grow together, sharing indexes. A tap
 * or a field's return goes through tapAction, which lets one action through, dismisses the alert
 * and then runs that action's handler. show presents the alert over the window's top screen, or
 * adds it to the window alone when there is none, then focuses its first field; describeAlert
 * reports the same state as JSON.
 */
#include "platform/ui/AlertController.h"

#include "platform/core/MainQueue.h"
#include "platform/ui/Window.h"

namespace sondrift::ui {
namespace {
constexpr double kAlertWidth = 270;
constexpr double kSheetMargin = 8;
constexpr double kButtonHeight = 44;
constexpr double kFieldHeight = 30;
constexpr double kPadding = 16;

// Any style other than Cancel and Destructive is named "default".
const char* styleName(AlertController::Action::Style style) {
    switch (style) {
        case AlertController::Action::Style::Cancel:
            return "cancel";
        case AlertController::Action::Style::Destructive:
            return "destructive";
        default:
            return "default";
    }
}
}  // namespace

std::shared_ptr<AlertController> AlertController::make(std::string title, std::string message,
                                                       Style style) {
    return std::make_shared<AlertController>(std::move(title), std::move(message), style);
}

AlertController::AlertController(std::string title, std::string message, Style style)
    : style_(style), alertTitle_(std::move(title)), message_(std::move(message)) {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
}

void AlertController::loadView() {
    auto root = std::make_unique<View>(Window::main().bounds());
    root->setBackgroundColor(Color::black().withAlpha(0.4));
    box_ = root->add<View>();
    box_->setBackgroundColor(Color::white(0.97));
    box_->setCornerRadius(style_ == Style::Alert ? 13 : 14);
    box_->setClipsToBounds(true);
    titleLabel_ = box_->add<Label>(Rect(), alertTitle_);
    titleLabel_->setFont(style_ == Style::Alert ? Font::boldSystem(17) : Font::boldSystem(13));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    messageLabel_ = box_->add<Label>(Rect(), message_);
    messageLabel_->setFont(Font::system(13));
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    setView(std::move(root));
    layout();
}

void AlertController::setAlertTitle(std::string title) {
    alertTitle_ = std::move(title);
    if (titleLabel_) titleLabel_->setText(alertTitle_);
    layout();
}

void AlertController::setMessage(std::string message) {
    message_ = std::move(message);
    if (messageLabel_) messageLabel_->setText(message_);
    layout();
}

size_t AlertController::addAction(std::string title, Action::Style style,
                                  std::function<void(AlertController&)> handler) {
    // Loading the view makes box_, so actions added before the alert is shown still get buttons.
    view();
    actions_.push_back(Action{std::move(title), style, std::move(handler), true});
    // The index is the action's position in both actions_ and buttons_; the tap closure,
    // setActionEnabled and describeAlert rely on this pairing.
    size_t index = actions_.size() - 1;
    auto* button = box_->add<Button>(Button::Type::System);
    button->setTitle(actions_.back().title);
    button->setTitleFont(style == Action::Style::Cancel ? Font::boldSystem(17) : Font::system(17));
    if (style == Action::Style::Destructive) button->setTitleColor(Color(1, 0.23, 0.19));
    button->setBorderWidth(0.5);
    button->setBorderColor(Color::white(0.8));
    button->onTap = [this, index] { tapAction(index); };
    buttons_.push_back(button);
    layout();
    return index;
}

void AlertController::setActionEnabled(size_t index, bool enabled) {
    // An index out of range is ignored.
    if (index >= actions_.size()) return;
    actions_[index].enabled = enabled;
    buttons_[index]->setEnabled(enabled);
}

std::optional<size_t> AlertController::indexOfAction(const std::string& title) const {
    for (size_t i = 0; i < actions_.size(); ++i) {
        if (actions_[i].title == title) return i;
    }
    return std::nullopt;
}

Button* AlertController::buttonForAction(size_t index) const {
    return index < buttons_.size() ? buttons_[index] : nullptr;
}

TextField* AlertController::addTextField(const std::function<void(TextField&)>& configure) {
    view();
    auto* field = box_->add<TextField>();
    field->setBorderStyle(TextField::BorderStyle::Line);
    field->setFont(Font::system(13));
    field->setBackgroundColor(Color::whiteColor());
    fields_.push_back(field);
    // Return in a field performs the alert's default action, as the keyboard's return does on
    // the phone: the first enabled action that is neither cancel nor destructive.
    field->onReturn = [this] {
        for (size_t i = 0; i < actions_.size(); ++i) {
            // With no enabled Default action, return does nothing.
            if (actions_[i].enabled && actions_[i].style == Action::Style::Default) {
                tapAction(i);
                return;
            }
        }
    };
    // configure runs before layout, so anything it sets is in place when the box is laid out.
    if (configure) configure(*field);
    layout();
    return field;
}

void AlertController::layout() {
    // Before loadView there is no box; the setters call this anyway, and loadView lays out what
    // they set.
    if (!box_) return;
    double width = style_ == Style::Alert ? kAlertWidth : Window::kWidth - 2 * kSheetMargin;
    double inner = width - 2 * kPadding;
    double y = kPadding;
    for (Label* label : {titleLabel_, messageLabel_}) {
        // Empty labels are hidden and take no space; each shown one adds its fitted height plus 4.
        label->setHidden(label->text().empty());
        if (label->text().empty()) continue;
        Size size = label->sizeThatFits(Size{inner, 0});
        label->setFrame(Rect(kPadding, y, inner, size.height));
        y += size.height + 4;
    }
    for (TextField* field : fields_) {
        y += 4;
        field->setFrame(Rect(kPadding, y, inner, kFieldHeight));
        y += kFieldHeight;
    }
    y += kPadding;
    // Two alert actions sit side by side at 135 points each, in the order added; three actions, or
    // any sheet, are stacked full width with cancel last.
    bool sideBySide = style_ == Style::Alert && buttons_.size() == 2;
    if (sideBySide) {
        buttons_[0]->setFrame(Rect(0, y, width / 2, kButtonHeight));
        buttons_[1]->setFrame(Rect(width / 2, y, width / 2, kButtonHeight));
        y += kButtonHeight;
    } else {
        // The cancel action goes last, as the phone shows it.
        std::vector<size_t> order;
        for (size_t i = 0; i < actions_.size(); ++i) {
            if (actions_[i].style != Action::Style::Cancel) order.push_back(i);
        }
        for (size_t i = 0; i < actions_.size(); ++i) {
            if (actions_[i].style == Action::Style::Cancel) order.push_back(i);
        }
        for (size_t i : order) {
            buttons_[i]->setFrame(Rect(0, y, width, kButtonHeight));
            y += kButtonHeight;
        }
    }
    double x = (Window::kWidth - width) / 2;
    // An alert is centred on the window, while a sheet sits kSheetMargin above its bottom.
    // Example: an alert with a 20-point title, no message and two actions has y = 16 + 20 + 4 + 16
    // + 44 = 100.
    double top =
        style_ == Style::Alert ? (Window::kHeight - y) / 2 : Window::kHeight - kSheetMargin - y;
    box_->setFrame(Rect(x, top, width, y));
}

void AlertController::show(bool animated) {
    ViewController* top = Window::main().topViewController();
    if (!top) {
        // No screen at all: the alert is shown by itself.
        Window::main().addPresented(std::static_pointer_cast<ViewController>(shared_from_this()));
        // With no presenter the appearance callbacks run by hand, without animation.
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
        focusFirstField();
        return;
    }
    top->presentViewController(shared_from_this(), animated);
    // Focus comes after presenting, since focusFirstField acts only while isShowing.
    focusFirstField();
}

// An alert that asks for text opens with its first field being edited.
void AlertController::focusFirstField() {
    if (!fields_.empty() && isShowing()) fields_.front()->becomeFirstResponder();
}

bool AlertController::isShowing() const {
    return Window::main().isPresented(this);
}

void AlertController::tapAction(size_t index) {
    // tapped_ lets only the first accepted tap through; disabled actions and bad indexes are
    // ignored without setting it.
    if (index >= actions_.size() || !actions_[index].enabled || tapped_) return;
    tapped_ = true;
    auto self = std::static_pointer_cast<AlertController>(shared_from_this());
    // A field being edited inside the alert gives up first responder before the alert is
    // dismissed.
    if (View* responder = Window::main().firstResponder();
        responder && responder->isDescendantOf(view())) {
        Window::main().setFirstResponder(nullptr);
    }
    dismiss(false, [self, index] {
        // The handler runs only after the dismissal, read by index from the alert that self keeps
        // alive.
        auto handler = self->actions_[index].handler;
        if (handler) handler(*self);
        // The handlers may hold the alert; drop them so nothing keeps it alive in a cycle.
        for (auto& action : self->actions_) action.handler = nullptr;
    });
}

nlohmann::json AlertController::describeAlert() {
    view();
    nlohmann::json fields = nlohmann::json::array();
    for (TextField* field : fields_) {
        fields.push_back({{"id", field->id()},
                          {"text", field->text()},
                          {"placeholder", field->placeholder()},
                          {"secure", field->isSecureTextEntry()}});
    }
    nlohmann::json actions = nlohmann::json::array();
    for (size_t i = 0; i < actions_.size(); ++i) {
        // The i-th button belongs to the i-th action, as addAction pairs them.
        actions.push_back({{"id", buttons_[i]->id()},
                           {"title", actions_[i].title},
                           {"style", styleName(actions_[i].style)},
                           {"enabled", actions_[i].enabled}});
    }
    return {{"id", view()->id()},
            {"style", style_ == Style::Alert ? "alert" : "actionSheet"},
            {"title", alertTitle_},
            {"message", message_},
            {"textFields", std::move(fields)},
            {"actions", std::move(actions)}};
}

}  // namespace sondrift::ui
