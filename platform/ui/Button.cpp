/*
 * A button whose title, title colour, image and background image are kept per control state. The
 * current values come from currentState(), with Normal as the fallback when a state has no entry
 * of its own. Each setter calls changed(). A "tap" input runs onTap when enabled. Images loaded in
 * memory are drawn with cairo in draw, while bundle images are named in the description for the
 * page to show.
 */
#include "platform/ui/Button.h"

#include <cmath>

#include "platform/ui/ImageView.h"

namespace sondrift::ui {

Button::Button(Type type) : type_(type) {}

Button::Button(const Rect& frame, Type type) : Control(frame), type_(type) {}

// The exact state's entry, else Normal's, else null: a title set only for Normal also shows when
// disabled.
template <class T>
const T* Button::lookup(const std::map<State, T>& values, State state) {
    auto it = values.find(state);
    if (it != values.end()) return &it->second;
    it = values.find(State::Normal);
    return it != values.end() ? &it->second : nullptr;
}

void Button::setTitle(const std::string& title, State state) {
    titles_[state] = title;
    changed();
}

void Button::setTitleColor(const Color& color, State state) {
    titleColors_[state] = color;
    changed();
}

// A null image removes the entry, so the state falls back to Normal's image again.
void Button::setImage(ImagePtr image, State state) {
    if (image) {
        images_[state] = std::move(image);
    } else {
        images_.erase(state);
    }
    changed();
}

void Button::setBackgroundImage(ImagePtr image, State state) {
    if (image) {
        backgrounds_[state] = std::move(image);
    } else {
        backgrounds_.erase(state);
    }
    changed();
}

// Unlike the current* methods, no fallback to Normal here.
std::optional<std::string> Button::titleForState(State state) const {
    auto it = titles_.find(state);
    if (it == titles_.end()) return std::nullopt;
    return it->second;
}

ImagePtr Button::imageForState(State state) const {
    auto it = images_.find(state);
    return it == images_.end() ? nullptr : it->second;
}

ImagePtr Button::backgroundImageForState(State state) const {
    auto it = backgrounds_.find(state);
    return it == backgrounds_.end() ? nullptr : it->second;
}

// Order decides: a selected button that is also disabled uses the Selected values.
Button::State Button::currentState() const {
    if (isSelected()) return State::Selected;
    if (!isEnabled()) return State::Disabled;
    if (isHighlighted()) return State::Highlighted;
    return State::Normal;
}

std::string Button::currentTitle() const {
    const std::string* title = lookup(titles_, currentState());
    return title ? *title : std::string();
}

// With no colour for the state or Normal, a System button takes the tint, or gray when disabled;
// other types are white.
Color Button::currentTitleColor() const {
    if (const Color* color = lookup(titleColors_, currentState())) return *color;
    if (type_ == Type::System) {
        return isEnabled() ? effectiveTintColor() : Color::gray();
    }
    return Color::whiteColor();
}

ImagePtr Button::currentImage() const {
    const ImagePtr* image = lookup(images_, currentState());
    return image ? *image : nullptr;
}

ImagePtr Button::currentBackgroundImage() const {
    const ImagePtr* image = lookup(backgrounds_, currentState());
    return image ? *image : nullptr;
}

void Button::setTitleFont(const Font& font) {
    if (font == font_) return;
    font_ = font;
    changed();
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
    contentInsets_ = insets;
    changed();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
    titleInsets_ = insets;
    changed();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
    imageInsets_ = insets;
    changed();
}

void Button::setTitleAlignment(TextAlignment alignment) {
    if (alignment == titleAlignment_) return;
    titleAlignment_ = alignment;
    changed();
}

void Button::sendTap() {
    // Also checked here because sendTap can be called directly, not only from handleInput.
    if (!isEnabled()) return;
    if (onTap) {
        auto tap = onTap;  // the action may destroy this button
        tap();
    }
}

InputResult Button::handleInput(const std::string& action, const nlohmann::json&) {
    if (action != "tap") return InputResult::unhandled();
    // A disabled button answers the refusal instead of tapping.
    if (auto refused = refuseWhenDisabled()) return *refused;
    sendTap();
    return InputResult::handled();
}

// Title and image sit side by side plus the content insets; title and image insets and the offered
// size are not counted. Example: title 40×17, image 20×20, insets 5 each: 70×30.
Size Button::sizeThatFits(Size) const {
    Size title = font_.measure(currentTitle());
    Size image = currentImage() ? currentImage()->size() : Size{};
    double width = title.width + image.width + contentInsets_.left + contentInsets_.right;
    double height =
        std::max(title.height, image.height) + contentInsets_.top + contentInsets_.bottom;
    return {std::ceil(width), std::ceil(std::max(height, 0.0))};
}

// Bundle images are left to the page by name, so only an in-memory image needs a drawing.
bool Button::hasCustomDrawing() const {
    auto inMemory = [](const ImagePtr& image) { return image && !image->isBundleImage(); };
    return inMemory(currentImage()) || inMemory(currentBackgroundImage());
}

void Button::draw(cairo_t* cr, const Rect& bounds) {
    if (auto background = currentBackgroundImage(); background && !background->isBundleImage()) {
        background->draw(cr, bounds);
    }
    if (auto image = currentImage(); image && !image->isBundleImage()) {
        // Content insets apply first, then image insets; the image is centred in what remains.
        Rect area = bounds.inset(contentInsets_).inset(imageInsets_);
        image->draw(cr, imageRectForContentMode(ContentMode::Center, image->size(), area));
    }
}

void Button::setTitleKern(double kern) {
    // Infinite or NaN values are ignored.
    if (!std::isfinite(kern) || kern == kern_) return;
    kern_ = kern;
    changed();
}

void Button::describeContent(nlohmann::json& out) const {
    Control::describeContent(out);
    out["title"] = currentTitle();
    if (kern_ != 0) out["kern"] = kern_;
    out["color"] = currentTitleColor().hex();
    out["font"] = font_.describe();
    if (titleAlignment_ != TextAlignment::Center) out["align"] = toString(titleAlignment_);
    // In-memory images are described as null, since draw paints them.
    auto imageJson = [](const ImagePtr& image) -> nlohmann::json {
        if (!image) return nullptr;
        if (image->isBundleImage()) return image->name();
        return nullptr;
    };
    if (auto image = currentImage()) {
        out["image"] = imageJson(image);
        // Only a System button tints its image, and only when the image is not marked always
        // original; the tint is the title colour.
        if (type_ == Type::System &&
            image->renderingMode() != Image::RenderingMode::AlwaysOriginal) {
            out["imageTint"] = currentTitleColor().hex();
        }
    }
    if (auto background = currentBackgroundImage()) out["backgroundImage"] = imageJson(background);
    auto insets = [](const EdgeInsets& e) {
        return nlohmann::json{
            {"top", e.top}, {"left", e.left}, {"bottom", e.bottom}, {"right", e.right}};
    };
    // Zero insets are left out of the description.
    if (!(titleInsets_ == EdgeInsets{})) out["titleInsets"] = insets(titleInsets_);
    if (!(imageInsets_ == EdgeInsets{})) out["imageInsets"] = insets(imageInsets_);
    if (!(contentInsets_ == EdgeInsets{})) out["contentInsets"] = insets(contentInsets_);
}

}  // namespace sondrift::ui
