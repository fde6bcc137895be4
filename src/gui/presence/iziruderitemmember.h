#pragma once

#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/signals2/connection.hpp>

#include "toolkit/menucontent.h"

namespace gui {
class BitmapButton;
class LinkButton;
class TextEditControl;
}  // namespace gui

namespace mdl {

// What an element of a status card is; posting code passes these as plain integers.
struct ZiruDerItemMemberKind {
    enum : int { Text = 0, Image = 1, EditableText = 2 };
};

// What the poster connected to an element, which decides the control a view makes for it.
struct ZiruDerClickMode {
    enum : int { None = 0, Click = 1, Menu = 2 };
};

// One element of a status card: a text, an image or an editable text, with the handlers its
// poster connected. The card owns it; views attach the controls they make for it, and the
// element forwards those controls' clicks and edits to the poster. GUI thread only.
class IZiruDerItemMember {
public:
    virtual ~IZiruDerItemMember() = default;

    virtual void Attach(gui::BitmapButton* button) = 0;
    virtual void Attach(gui::LinkButton* link) = 0;
    virtual void Attach(gui::TextEditControl* editor) = 0;
    virtual void SetToolTip(const std::wstring& text) = 0;
    virtual void SetEditToolTip(const std::wstring& text) = 0;
    virtual void SetPlaceholderText(const std::wstring& text) = 0;
    virtual void SetImage(const std::wstring& image) = 0;
    // Stores `focus` always, each of the others only when it is not empty.
    virtual void SetStateImages(const std::wstring& focus, const std::wstring& pressed,
                                const std::wstring& hover, const std::wstring& disabled) = 0;
    // The slot runs one event-loop turn after the click; with `closeCard` the card closes one
    // turn later still (the last connect decides), so the slot may change or close the card.
    virtual boost::signals2::connection ConnectClicked(const boost::function<void()>& slot,
                                                       bool closeCard) = 0;
    virtual boost::signals2::connection ConnectTextChanged(
        const boost::function<void(const std::wstring&)>& slot) = 0;
    virtual boost::signals2::connection ConnectMenuItemSelected(
        const boost::function<void(int, const std::wstring&)>& slot) = 0;
    virtual boost::signals2::connection ConnectMenuContentRequest(
        const boost::function<std::vector<gui::MenuContent>()>& slot) = 0;
    // Runs once the menu the content was asked for has closed, after the choice made in it (or
    // at once when it had nothing to show).
    virtual boost::signals2::connection ConnectMenuEnded(const boost::function<void()>& slot) = 0;
    virtual int GetKind() const = 0;
    virtual int GetClickMode() const = 0;
    // An attached editor's current text for an editable text.
    virtual std::wstring GetText() const = 0;
    virtual std::wstring GetToolTip() const = 0;
    virtual std::wstring GetEditToolTip() const = 0;
    virtual std::wstring GetPlaceholderText() const = 0;
    // Empty when no content slot is connected.
    virtual std::vector<gui::MenuContent> GetMenuContent() = 0;
    virtual std::wstring GetImage() const = 0;
    // Each state image falls back to GetImage when it was never set.
    virtual std::wstring GetPressedImage() const = 0;
    virtual std::wstring GetHoverImage() const = 0;
    virtual std::wstring GetDisabledImage() const = 0;
    virtual std::wstring GetFocusImage() const = 0;
};

}  // namespace mdl
