#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/weakref.h>
#include <boost/signals2/signal.hpp>

#include "presence/iziruderitemmember.h"
#include "toolkit/texteditcontrol.h"

namespace mdl {

class AsyncExec;
class ZiruDerItem;

// An element of a status card, made by the card's add operations and owned by the card. It
// hands a control's click to the poster one event-loop turn later, so a poster may delete the
// card from its slot while the control's own handler is still on the stack. GUI thread only.
class ZiruDerItemMember : public IZiruDerItemMember {
public:
    ZiruDerItemMember(ZiruDerItem* card, int kind, const std::wstring& text);
    ~ZiruDerItemMember() override;
    ZiruDerItemMember(const ZiruDerItemMember&) = delete;
    ZiruDerItemMember& operator=(const ZiruDerItemMember&) = delete;

    void Attach(gui::BitmapButton* button) override;
    void Attach(gui::LinkButton* link) override;
    void Attach(gui::TextEditControl* editor) override;
    void SetToolTip(const std::wstring& text) override { toolTip_ = text; }
    void SetEditToolTip(const std::wstring& text) override { editToolTip_ = text; }
    void SetPlaceholderText(const std::wstring& text) override { placeholderText_ = text; }
    void SetImage(const std::wstring& image) override { image_ = image; }
    void SetStateImages(const std::wstring& focus, const std::wstring& pressed,
                        const std::wstring& hover, const std::wstring& disabled) override;
    boost::signals2::connection ConnectClicked(const boost::function<void()>& slot,
                                               bool closeCard) override;
    boost::signals2::connection ConnectTextChanged(
        const boost::function<void(const std::wstring&)>& slot) override;
    boost::signals2::connection ConnectMenuItemSelected(
        const boost::function<void(int, const std::wstring&)>& slot) override;
    boost::signals2::connection ConnectMenuContentRequest(
        const boost::function<std::vector<gui::MenuContent>()>& slot) override;
    boost::signals2::connection ConnectMenuEnded(const boost::function<void()>& slot) override;
    int GetKind() const override { return kind_; }
    int GetClickMode() const override { return clickMode_; }
    std::wstring GetText() const override;
    std::wstring GetToolTip() const override { return toolTip_; }
    std::wstring GetEditToolTip() const override { return editToolTip_; }
    std::wstring GetPlaceholderText() const override { return placeholderText_; }
    std::vector<gui::MenuContent> GetMenuContent() override;
    std::wstring GetImage() const override { return image_; }
    std::wstring GetPressedImage() const override;
    std::wstring GetHoverImage() const override;
    std::wstring GetDisabledImage() const override;
    std::wstring GetFocusImage() const override;

private:
    template <typename Control>
    void AttachControl(Control* control);
    // The two deferred steps of a click: the poster's slot, then the card's close.
    void OnControlClicked();
    void RunClickSlots();
    void FinishClick();
    // Runs `step` from a single-shot timer unless this element is gone by then.
    void Defer(void (ZiruDerItemMember::*step)());

    ZiruDerItem* card_;
    int kind_;
    std::wstring text_;
    std::wstring toolTip_;
    std::wstring editToolTip_;
    std::wstring placeholderText_;
    std::wstring image_;
    std::wstring pressedImage_;
    std::wstring disabledImage_;
    std::wstring hoverImage_;
    std::wstring focusImage_;
    bool closeCard_ = false;
    int clickMode_ = ZiruDerClickMode::None;
    // Shared so that a slot that deletes the card does not pull the signal from under its own
    // emission.
    std::shared_ptr<boost::signals2::signal<void()>> clicked_;
    std::shared_ptr<boost::signals2::signal<void(const std::wstring&)>> textChanged_;
    std::shared_ptr<boost::signals2::signal<void(int, const std::wstring&)>> menuItemSelected_;
    boost::signals2::signal<std::vector<gui::MenuContent>()> menuContentRequest_;
    std::shared_ptr<boost::signals2::signal<void()>> menuEnded_;
    boost::signals2::scoped_connection controlClicked_;
    boost::signals2::scoped_connection controlMenuItemSelected_;
    boost::signals2::scoped_connection controlMenuContentRequest_;
    boost::signals2::scoped_connection controlMenuEnded_;
    boost::signals2::scoped_connection editorTextChanged_;
    // The editor belongs to a view's row, which a rebuild destroys before this element.
    wxWeakRef<gui::TextEditControl> editor_;
    std::unique_ptr<AsyncExec> pending_;
    // Expires with this element; deferred steps check it before they touch anything.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mdl
