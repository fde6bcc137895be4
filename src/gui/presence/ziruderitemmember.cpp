/*
 * Stands between a card's poster, who connects slots here, and the controls a view makes for the
 * element. Attach joins a control's signals to the element's own, so the view's controls can be
 * replaced while the poster's slots stay connected. A click takes two timer turns: the first runs
 * the poster's slots, the second closes the card if the poster asked for it. Text from an edit
 * field is stored here and then passed on. Deferred steps first check that the element still
 * exists.
 */
#include "presence/ziruderitemmember.h"

#include "platform/asyncexec.h"
#include "presence/ziruderitem.h"
#include "toolkit/bitmapbutton.h"
#include "toolkit/linkbutton.h"

namespace mdl {

namespace {

// Returns one of its arguments by reference, so both must outlive the use of the result; the
// getters below copy it at once.
const std::wstring& OrFallback(const std::wstring& image, const std::wstring& fallback) {
    return image.empty() ? fallback : image;
}

}  // namespace

ZiruDerItemMember::ZiruDerItemMember(ZiruDerItem* card, int kind, const std::wstring& text)
    : card_(card),
      kind_(kind),
      text_(text),
      clicked_(std::make_shared<boost::signals2::signal<void()>>()),
      textChanged_(std::make_shared<boost::signals2::signal<void(const std::wstring&)>>()),
      menuItemSelected_(
          std::make_shared<boost::signals2::signal<void(int, const std::wstring&)>>()),
      menuEnded_(std::make_shared<boost::signals2::signal<void()>>()) {}

ZiruDerItemMember::~ZiruDerItemMember() {
    // A click may be delivering while its card is deleted; the slots still queued behind the
    // one that deleted it must not run.
    clicked_->disconnect_all_slots();
    textChanged_->disconnect_all_slots();
    menuItemSelected_->disconnect_all_slots();
    menuEnded_->disconnect_all_slots();
}

void ZiruDerItemMember::Attach(gui::BitmapButton* button) { AttachControl(button); }

void ZiruDerItemMember::Attach(gui::LinkButton* link) { AttachControl(link); }

// The template can be defined here, outside the header, because the two Attach overloads that use
// it are in this file.
template <typename Control>
void ZiruDerItemMember::AttachControl(Control* control) {
    // Cut first, because the blocks below reconnect only what has slots: otherwise an earlier
    // control would stay wired to a signal that has lost its last slot.
    controlClicked_.disconnect();
    controlMenuItemSelected_.disconnect();
    controlMenuContentRequest_.disconnect();
    controlMenuEnded_.disconnect();
    // Only signals that have a slot by now are wired. A poster's first slot connected later takes
    // effect with the next Attach, so posters connect before they publish.
    if (!clicked_->empty()) {
        controlClicked_ = control->ConnectClicked([this] { OnControlClicked(); });
    }
    if (!menuItemSelected_->empty()) {
        controlMenuItemSelected_ =
            control->ConnectMenuItemSelected([this](int index, const std::wstring& text) {
                auto signal = menuItemSelected_;
                (*signal)(index, text);
            });
    }
    if (!menuContentRequest_.empty()) {
        controlMenuContentRequest_ =
            control->ConnectMenuContentRequest([this] { return GetMenuContent(); });
    }
    if (!menuEnded_->empty()) {
        controlMenuEnded_ = control->ConnectMenuEnded([this] {
            auto signal = menuEnded_;
            (*signal)();
        });
    }
}

void ZiruDerItemMember::Attach(gui::TextEditControl* editor) {
    editor_ = editor;
    // A field the user is typing in keeps the text; it reports it when the edit ends.
    if (!editor->IsEditing()) editor->SetValue(text_);
    // Connected after SetValue, so filling a new field is not taken for an edit by this
    // connection. The assignment also drops the connection to an earlier field.
    editorTextChanged_ = editor->ConnectTextChanged([this](const std::wstring& text) {
        // Kept so that the next editor, after a rebuild of the row, starts from the edit.
        text_ = text;
        auto signal = textChanged_;
        (*signal)(text);
    });
}

void ZiruDerItemMember::SetStateImages(const std::wstring& focus, const std::wstring& pressed,
                                       const std::wstring& hover, const std::wstring& disabled) {
    // The focus image is taken even when empty, which brings back the plain image; an empty value
    // for one of the others leaves what was set before.
    focusImage_ = focus;
    if (!pressed.empty()) pressedImage_ = pressed;
    if (!hover.empty()) hoverImage_ = hover;
    if (!disabled.empty()) disabledImage_ = disabled;
}

boost::signals2::connection ZiruDerItemMember::ConnectClicked(const boost::function<void()>& slot,
                                                              bool closeCard) {
    // The mode and the close flag belong to the element, not to the slot: the last connect call
    // decides for all slots. A click slot followed by a menu slot leaves the element in Menu mode.
    clickMode_ = ZiruDerClickMode::Click;
    closeCard_ = closeCard;
    return clicked_->connect(slot);
}

boost::signals2::connection ZiruDerItemMember::ConnectTextChanged(
    const boost::function<void(const std::wstring&)>& slot) {
    return textChanged_->connect(slot);
}

boost::signals2::connection ZiruDerItemMember::ConnectMenuItemSelected(
    const boost::function<void(int, const std::wstring&)>& slot) {
    clickMode_ = ZiruDerClickMode::Menu;
    return menuItemSelected_->connect(slot);
}

boost::signals2::connection ZiruDerItemMember::ConnectMenuContentRequest(
    const boost::function<std::vector<gui::MenuContent>()>& slot) {
    clickMode_ = ZiruDerClickMode::Menu;
    return menuContentRequest_.connect(slot);
}

// Leaves the click mode alone, so this slot by itself does not make the element clickable.
boost::signals2::connection ZiruDerItemMember::ConnectMenuEnded(
    const boost::function<void()>& slot) {
    return menuEnded_->connect(slot);
}

// A living edit field is asked directly, so the result includes typing it has not reported yet.
// Once the field is destroyed the weak reference is null and the last stored text counts.
std::wstring ZiruDerItemMember::GetText() const {
    if (kind_ == ZiruDerItemMemberKind::EditableText && editor_) {
        return editor_->GetValue().ToStdWstring();
    }
    return text_;
}

std::vector<gui::MenuContent> ZiruDerItemMember::GetMenuContent() {
    // The signal yields the last slot's answer, or an empty optional when no slot is connected,
    // which becomes an empty menu.
    auto content = menuContentRequest_();
    return content ? *content : std::vector<gui::MenuContent>{};
}

// The fallback is chosen at each read, so a later SetImage also changes the states that have no
// image of their own.
std::wstring ZiruDerItemMember::GetPressedImage() const {
    return OrFallback(pressedImage_, image_);
}

std::wstring ZiruDerItemMember::GetHoverImage() const { return OrFallback(hoverImage_, image_); }

std::wstring ZiruDerItemMember::GetDisabledImage() const {
    return OrFallback(disabledImage_, image_);
}

std::wstring ZiruDerItemMember::GetFocusImage() const { return OrFallback(focusImage_, image_); }

void ZiruDerItemMember::OnControlClicked() { Defer(&ZiruDerItemMember::RunClickSlots); }

void ZiruDerItemMember::RunClickSlots() {
    // The close step is queued first: a slot that deletes the card cancels it with the element.
    Defer(&ZiruDerItemMember::FinishClick);
    auto signal = clicked_;
    (*signal)();
}

void ZiruDerItemMember::FinishClick() {
    // Close deletes a self-owned card and this element with it, so nothing may follow this call.
    if (closeCard_) card_->Close();
}

// Only one step waits at a time: a second click before the first one's turn replaces it, and the
// slots run once for both.
void ZiruDerItemMember::Defer(void (ZiruDerItemMember::*step)()) {
    std::weak_ptr<bool> alive = alive_;
    // Replacing a running step's timer from inside it is allowed: the timer service keeps the
    // callback alive to its end.
    pending_ = std::make_unique<AsyncExec>(
        [this, alive, step] {
            if (!alive.expired()) (this->*step)();
        },
        0, true);
}

}  // namespace mdl
