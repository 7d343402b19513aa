#pragma once

#include <map>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace sondrift::ui {

// A button with a title, an image and a background image per state. The state shown is
// Selected when selected, Disabled when disabled, Highlighted while highlighted, else Normal;
// a state without its own value shows the Normal one.
class Button : public Control {
  public:
    enum class Type { Custom, System };
    enum class State { Normal, Highlighted, Disabled, Selected };

    explicit Button(Type type = Type::Custom);
    explicit Button(const Rect& frame, Type type = Type::Custom);
    std::string kind() const override { return "button"; }
    Type buttonType() const { return type_; }

    void setTitle(const std::string& title, State state = State::Normal);
    void setTitleColor(const Color& color, State state = State::Normal);
    void setImage(ImagePtr image, State state = State::Normal);
    void setBackgroundImage(ImagePtr image, State state = State::Normal);
    // The value for a state as set (nothing when that state has none of its own).
    std::optional<std::string> titleForState(State state) const;
    ImagePtr imageForState(State state) const;
    ImagePtr backgroundImageForState(State state) const;

    State currentState() const;
    // What is shown now.
    std::string currentTitle() const;
    Color currentTitleColor() const;
    ImagePtr currentImage() const;
    ImagePtr currentBackgroundImage() const;

    const Font& titleFont() const { return font_; }
    void setTitleFont(const Font& font);
    // Extra space between the title's characters, in points (an attributed title's kern).
    double titleKern() const { return kern_; }
    void setTitleKern(double kern);
    const EdgeInsets& contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const EdgeInsets& insets);
    const EdgeInsets& titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& insets);
    const EdgeInsets& imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const EdgeInsets& insets);
    TextAlignment titleAlignment() const { return titleAlignment_; }
    void setTitleAlignment(TextAlignment alignment);

    // The action of a tap (touch up inside).
    std::function<void()> onTap;
    // Sends the tap action as the user's tap would (for code that forwards a press).
    void sendTap();

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;
    Size sizeThatFits(Size available) const override;

    // Pictures made in memory (not bundle images) are drawn here; the display adds the title.
    bool hasCustomDrawing() const override;
    void draw(cairo_t* cr, const Rect& bounds) override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    template <class T>
    static const T* lookup(const std::map<State, T>& values, State state);

    Type type_;
    std::map<State, std::string> titles_;
    std::map<State, Color> titleColors_;
    std::map<State, ImagePtr> images_;
    std::map<State, ImagePtr> backgrounds_;
    Font font_ = Font::system(15);
    double kern_ = 0;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    TextAlignment titleAlignment_ = TextAlignment::Center;
};

}  // namespace sondrift::ui
