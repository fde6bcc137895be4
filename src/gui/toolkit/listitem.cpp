#include "toolkit/listitem.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/ctrlsub.h>
#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/listctrl.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/renderer.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/toplevel.h>

#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "toolkit/accessibility.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/bitmapdropdownbutton.h"
#include "toolkit/focuschain.h"
#include "toolkit/guiservices.h"
#include "toolkit/icheckbox.h"
#include "toolkit/idefaultableitem.h"
#include "toolkit/ilistitemhost.h"
#include "toolkit/keyinflight.h"
#include "toolkit/linkbutton.h"
#include "toolkit/listwindow.h"
#include "toolkit/pairedtextctrl.h"
#include "toolkit/pairedtextctrlheader.h"
#include "toolkit/palette.h"
#include "toolkit/statictextex.h"
#include "toolkit/statictextex2.h"
#include "toolkit/texteditcontrol.h"

namespace gui {

namespace {

orlisk::LogChannel g_listItemChannel(L"gui");
// The row's character trace goes to the general channel, the rest to "gui".
orlisk::LogChannel g_general(L"general");

constexpr int kHoverCheckMs = 200;

// The kinds of child a row's keyboard walk stops at, and the kind names its trace shows.
std::wstring FocusKinds(wxWindow* child) {
    std::wstring kinds;
    const auto add = [&kinds](bool is, const wchar_t* name) {
        if (!is) return;
        if (!kinds.empty()) kinds += L" ";
        kinds += name;
    };
    add(dynamic_cast<LinkButton*>(child) != nullptr, L"gui::LinkButton");
    add(dynamic_cast<wxButton*>(child) != nullptr, L"wxButton");
    add(dynamic_cast<wxTextCtrl*>(child) != nullptr, L"wxTextCtrl");
    add(dynamic_cast<wxControlWithItems*>(child) != nullptr, L"wxControlWithItems");
    add(dynamic_cast<wxToggleButton*>(child) != nullptr, L"wxToggleButton");
    add(dynamic_cast<ICheckBox*>(child) != nullptr, L"wxCheckBox");
    add(dynamic_cast<wxListCtrl*>(child) != nullptr, L"wxListCtrl");
    add(dynamic_cast<wxSpinButton*>(child) != nullptr, L"wxSpinButton");
    add(dynamic_cast<wxSpinCtrl*>(child) != nullptr, L"wxSpinCtrl");
    add(dynamic_cast<wxRadioBox*>(child) != nullptr, L"wxRadioBox");
    add(dynamic_cast<wxRadioButton*>(child) != nullptr, L"wxRadioButton");
    add(dynamic_cast<wxSlider*>(child) != nullptr, L"wxSlider");
    return kinds;
}

// A label the keyboard stops at has something to read: an empty one (a line the row shows only
// in some states) would take the focus where nothing shows it.
bool IsReadableText(wxWindow* child) {
    return (dynamic_cast<wxStaticTextEx*>(child) != nullptr ||
            dynamic_cast<wxStaticTextEx2*>(child) != nullptr) &&
           !child->GetLabel().empty();
}

bool IsFocusKind(wxWindow* child) {
    // These decide for themselves whether they take the focus now.
    if (dynamic_cast<TextEditControl*>(child) != nullptr ||
        dynamic_cast<LinkButton*>(child) != nullptr ||
        dynamic_cast<wxBitmapButtonEx*>(child) != nullptr)
        return child->AcceptsFocus();
    return dynamic_cast<wxButton*>(child) != nullptr ||
           dynamic_cast<wxTextCtrl*>(child) != nullptr ||
           dynamic_cast<wxControlWithItems*>(child) != nullptr ||
           dynamic_cast<wxToggleButton*>(child) != nullptr ||
           dynamic_cast<ICheckBox*>(child) != nullptr ||
           dynamic_cast<wxListCtrl*>(child) != nullptr ||
           dynamic_cast<wxSpinButton*>(child) != nullptr ||
           dynamic_cast<wxSpinCtrl*>(child) != nullptr ||
           dynamic_cast<wxRadioBox*>(child) != nullptr ||
           dynamic_cast<wxRadioButton*>(child) != nullptr ||
           dynamic_cast<wxSlider*>(child) != nullptr ||
           dynamic_cast<wxBitmapDropdownButton*>(child) != nullptr || IsReadableText(child) ||
           dynamic_cast<wxPairedTextCtrl*>(child) != nullptr ||
           dynamic_cast<wxPairedTextCtrlHeader*>(child) != nullptr;
}

// Controls that use the key `code` themselves (moving a caret, a choice or a value). A choice
// without a field of its own has no use for Left and Right, for which GTK would move the focus
// out of the row.
bool UsesArrowKeys(wxWindow* child, int code) {
    if (dynamic_cast<wxChoice*>(child) != nullptr && dynamic_cast<wxComboBox*>(child) == nullptr)
        return code != WXK_LEFT && code != WXK_RIGHT;
    return dynamic_cast<wxTextCtrl*>(child) != nullptr ||
           dynamic_cast<wxControlWithItems*>(child) != nullptr ||
           dynamic_cast<wxListCtrl*>(child) != nullptr ||
           dynamic_cast<wxSpinButton*>(child) != nullptr ||
           dynamic_cast<wxSpinCtrl*>(child) != nullptr ||
           dynamic_cast<wxRadioBox*>(child) != nullptr || dynamic_cast<wxSlider*>(child) != nullptr;
}

}  // namespace

wxBEGIN_EVENT_TABLE(ListItem, wxPanelEx)
    EVT_CHAR(ListItem::OnChar)
    EVT_KEY_DOWN(ListItem::OnKeyDown)
    EVT_WINDOW_CREATE(ListItem::OnWindowCreate)
    EVT_ENTER_WINDOW(ListItem::OnEnterWindow)
    EVT_LEAVE_WINDOW(ListItem::OnLeaveWindow)
    EVT_SET_FOCUS(ListItem::OnSetFocus)
    EVT_KILL_FOCUS(ListItem::OnKillFocus)
    EVT_NAVIGATION_KEY(ListItem::OnNavigationKey)
    EVT_PAINT(ListItem::OnPaint)
    EVT_LEFT_UP(ListItem::OnLeftUp)
wxEND_EVENT_TABLE()

ListItem::ListItem(ListWindow* list, wxWindow* parent, int orientation, wxWindowID id,
                   const wxPoint& position, const wxSize& size, long, const wxString& name)
    // The row always receives Tab, Return and the arrow keys itself.
    : wxPanelEx(parent, id, position, size, wxWANTS_CHARS, name),
      mainSizer_(new wxBoxSizer(orientation)),
      list_(list),
      host_(list) {
    SetSizer(mainSizer_);
    if (parent != nullptr) SetBackgroundColour(parent->GetBackgroundColour());
    DescribeAccessible(*this, {.role = AccessibleRole::ListItem,
                               .name = [this] { return ShownTexts(*this); },
                               .selected = [this] { return IsCurrent(); }});
}

ListItem::ListItem(IListItemHost& host, wxWindow* parent, int orientation, wxWindowID id,
                   const wxPoint& position, const wxSize& size, long style, const wxString& name)
    : ListItem(nullptr, parent, orientation, id, position, size, style, name) {
    host_ = &host;
}

ListItem::~ListItem() {
    // The children report pointer moves to this row; they go before the row stops being one.
    DestroyChildren();
}

wxSize ListItem::GetLayoutSize() const { return mainSizer_->GetSize(); }

wxWindow* ListItem::SetDefaultChild(wxWindow* child) {
    wxWindow* previous = defaultChild_;
    defaultChild_ = child;
    if (auto* item = dynamic_cast<IDefaultableItem*>(child)) item->SetDefault(true);
    if (previous != child)
        if (auto* item = dynamic_cast<IDefaultableItem*>(previous)) item->SetDefault(false);
    return previous;
}

wxWindow* ListItem::GetDefaultChild() const { return nullptr; }

bool ListItem::IsFocused() const { return focused_; }

bool ListItem::IsCurrent() const { return current_; }

bool ListItem::IsSelected() const { return selected_; }

bool ListItem::IsHovered() const { return hovered_; }

bool ListItem::CanBeCurrent() const { return true; }

bool ListItem::HasSeparator() const { return true; }

bool ListItem::CanBeSelected() const { return true; }

wxBoxSizer* ListItem::GetSizer() const { return mainSizer_; }

void ListItem::NotifyClicked(wxMouseEvent&) {
    if (host_ != nullptr) host_->OnItemClicked(this);
}

wxColour ListItem::GetSeparatorColour() const {
    return Palette::Current().Surface(L"listitem-separator", wxColour(220, 220, 220));
}

void ListItem::SetCallDevice(const std::wstring&) {}

wxColour ListItem::GetCurrentColour() const {
    return GetAppColour(L"branding-main", wxColour(0, 114, 188));
}

wxColour ListItem::GetFocusColour() const {
    return GetAppColour(L"listitem-focus", wxColour(255, 127, 0));
}

void ListItem::OnHoverStart() {}

void ListItem::OnHoverEnd() {}

bool ListItem::AcceptsFocus() const { return true; }

bool ListItem::AcceptsFocusRecursively() const { return AcceptsFocus(); }

bool ListItem::AcceptsFocusFromKeyboard() const { return AcceptsFocus(); }

void ListItem::AddChild(wxWindowBase* child) {
    wxPanelEx::AddChild(child);
    // A panel with focusable children stops taking the focus itself under wxGTK; a row keeps it.
    SetCanFocus(AcceptsFocus());
    child->Bind(wxEVT_ENTER_WINDOW, &ListItem::OnEnterWindow, this);
    child->Bind(wxEVT_LEAVE_WINDOW, &ListItem::OnLeaveWindow, this);
    child->Bind(wxEVT_KEY_DOWN, &ListItem::OnChildKeyDown, this);
    child->Bind(wxEVT_SHOW, &ListItem::OnChildShown, this);
}

void ListItem::RemoveChild(wxWindowBase* child) {
    wxPanelEx::RemoveChild(child);
    SetCanFocus(AcceptsFocus());
}

void ListItem::SetFocus() {
    if (AcceptsFocus())
        SetFocusIgnoringChildren();
    else
        wxPanelEx::SetFocus();
}

void ListItem::SetCurrent(bool current) {
    current_ = current;
    OnCurrentChanged(current);
}

void ListItem::SetSelected(bool selected) {
    selected_ = selected;
    OnSelectedChanged(selected);
}

void ListItem::TakeFocus(bool take) {
    if (take) {
        if (!focused_)
            SetFocus();
        else if (wxWindow* child = GetDefaultChild())
            child->SetFocus();
        else
            FindAndSetFocusToChild(nullptr, true);
    }
    Refresh();
}

void ListItem::SetFocusDefaultChild(wxWindow* child) {
    wishedDefaultChild_ = child;
    if (!focused_) return;
    wxWindow* previous = SetDefaultChild(child);
    if (previous != nullptr) previous->Refresh();
    if (child != nullptr) child->Refresh();
}

bool ListItem::HasFocusedChild() const {
    wxWindow* focus = FindFocus();
    return focus != nullptr && focus != this && IsDescendant(focus);
}

bool ListItem::FindAndSetFocusToChild(wxWindow* start, bool forward) {
    const std::vector<wxWindow*> children(GetChildren().begin(), GetChildren().end());
    std::wstring path;
    auto next = forward ? children.begin() : children.end();
    if (start != nullptr && start != this) {
        const auto found = std::find(children.begin(), children.end(), start);
        if (found == children.end()) return false;
        path.append(static_cast<size_t>(found - children.begin()), L'x');
        next = forward ? found + 1 : found;
    }
    if (forward ? next == children.end() : next == children.begin()) return false;
    while (forward ? next != children.end() : next != children.begin()) {
        wxWindow* child = forward ? *next++ : *--next;
        // Only children placed in a sub-sizer of the main sizer count (a row's control groups),
        // however deep the group sits in the row's lines.
        wxSizer* holder = child->GetContainingSizer();
        const wxSizerItem* group =
            holder != nullptr && holder != mainSizer_ ? mainSizer_->GetItem(holder, true) : nullptr;
        const bool placed = group != nullptr && group->IsShown();
        if (child->IsShown() && child->IsEnabled() && child->AcceptsFocusFromKeyboard() && placed &&
            IsFocusKind(child)) {
            child->SetFocus();
            ORLISK_LOG(g_listItemChannel, orlisk::sev::trace)
                << L"ListItem::FindAndSetFocusToChild(" << static_cast<const void*>(this) << L") "
                << path << L" " << FocusKinds(child) << L"(" << static_cast<const void*>(child)
                << L")";
            return true;
        }
        path += L'.';
    }
    // Nothing to go to: Right stays on the last control; Left from the first one (hidden
    // controls before it do not count) goes back to the row.
    return forward || start == nullptr || start == this;
}

void ListItem::OnKeyDown(wxKeyEvent& event) {
    const KeyInFlight key(event.GetKeyCode());
    if (host_ == nullptr || !host_->HandleKey(event)) event.Skip();
}

void ListItem::OnChar(wxKeyEvent& event) {
    const KeyInFlight key(event.GetKeyCode());
    ORLISK_LOG(g_general, orlisk::sev::trace) << L"ListItem::OnChar";
    const int code = event.GetKeyCode();
    if ((code == WXK_RETURN || code == WXK_SPACE) && host_ != nullptr && host_->HandleKey(event))
        return;
    if (code == WXK_TAB) {
        int flags =
            event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward;
        if (event.ControlDown()) flags |= wxNavigationKeyEvent::WinChange;
        // Without a window of its own to go to, the row lets GTK move the focus on.
        if (GetParent() == nullptr || !GetParent()->Navigate(flags)) event.Skip();
        return;
    }
    if (code == WXK_RIGHT || code == WXK_LEFT) {
        wxNavigationKeyEvent navigation;
        navigation.SetDirection(code == WXK_RIGHT);
        navigation.SetFromTab(false);
        navigation.SetCurrentFocus(nullptr);
        navigation.SetEventObject(this);
        // Unlike the Windows message loop, GTK moves the focus on by itself for an arrow key
        // nobody used; the key stops here once the navigation was handled.
        if (GetParent() == nullptr || !GetParent()->GetEventHandler()->ProcessEvent(navigation))
            event.Skip();
        return;
    }
    if (host_ != nullptr && host_->HandleKey(event)) return;
    event.Skip();
}

void ListItem::OnNavigationKey(wxNavigationKeyEvent& event) {
    if (KeyInFlight::IsDown(WXK_RETURN) || KeyInFlight::IsDown(WXK_SPACE)) {
        wxKeyEvent enter(wxEVT_CHAR);
        enter.m_keyCode = WXK_RETURN;
        enter.SetEventObject(this);
        OnChar(enter);
        return;
    }
    if (event.IsFromTab()) {
        ORLISK_LOG(g_listItemChannel, orlisk::sev::trace)
            << L"ListItem::OnNavigationKey(" << static_cast<const void*>(this) << L") Tab";
        event.Skip();
        return;
    }
    if (KeyInFlight::IsDown(WXK_UP) || KeyInFlight::IsDown(WXK_DOWN)) {
        ORLISK_LOG(g_listItemChannel, orlisk::sev::trace)
            << L"ListItem::OnNavigationKey(" << static_cast<const void*>(this) << L") Up/Down";
        if (GetParent() != nullptr) GetParent()->GetEventHandler()->ProcessEvent(event);
        return;
    }
    wxWindow* focus = event.GetCurrentFocus() != nullptr ? event.GetCurrentFocus() : FindFocus();
    if (FindAndSetFocusToChild(focus, event.GetDirection())) return;
    // Left from the first control goes back to the row.
    if (!event.GetDirection() && focus != nullptr && focus != this && focus->GetParent() == this) {
        SetFocus();
        return;
    }
    // The row itself holding the focus counts as inside: its parent, the list, would hand the
    // event straight back.
    if (focus == nullptr || focus == this || focus->GetParent() == this) {
        event.Skip();
        return;
    }
    if (focus->GetParent() != nullptr) focus->GetParent()->GetEventHandler()->ProcessEvent(event);
}

void ListItem::OnChildKeyDown(wxKeyEvent& event) {
    // Windows turns an arrow key in a child control into a navigation key for its parent; GTK
    // moves the focus by itself instead (to the next row for Right). Up and Down from a child go
    // to the list as there, Right and Left to the row's next or previous control.
    const int code = event.GetKeyCode();
    auto* child = dynamic_cast<wxWindow*>(event.GetEventObject());
    // GTK would move the focus along its own chain, on through the rows and their controls (or
    // past the window's other stops): Tab from a control leaves the list as Tab from the row does.
    if (code == WXK_TAB && !event.ControlDown() && !event.AltDown() && list_ != nullptr) {
        MoveFocusPast(list_, !event.ShiftDown());
        return;
    }
    const bool arrow = code == WXK_UP || code == WXK_DOWN || code == WXK_RIGHT || code == WXK_LEFT;
    const bool paging =
        code == WXK_PAGEUP || code == WXK_PAGEDOWN || code == WXK_HOME || code == WXK_END;
    if (!(arrow || paging) || child == nullptr || UsesArrowKeys(child, code)) {
        event.Skip();
        return;
    }
    const KeyInFlight key(code);
    // The page keys move through the list from a control in a row as from the row itself.
    if (paging) {
        if (host_ == nullptr || !host_->HandleKey(event)) event.Skip();
        return;
    }
    wxNavigationKeyEvent navigation;
    navigation.SetDirection(code == WXK_DOWN || code == WXK_RIGHT);
    navigation.SetFromTab(false);
    navigation.SetCurrentFocus(child);
    navigation.SetEventObject(child);
    event.Skip(false);
    OnNavigationKey(navigation);
    if (navigation.GetSkipped()) event.Skip();
}

void ListItem::OnChildShown(wxShowEvent& event) {
    event.Skip();
    auto* child = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (event.IsShown() || child == nullptr) return;
    // GTK leaves the window without a focus when its focused control hides (a Transfer or Answer
    // that gives way to other buttons), and drops the keys typed next, the window's shortcuts
    // too: the row takes the focus over.
    wxWindow* focus = FindFocus();
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
    const bool lost = focus == nullptr ? top != nullptr && top->IsActive()
                                       : focus == child || child->IsDescendant(focus);
    if (lost && IsShownOnScreen()) SetFocus();
}

void ListItem::OnWindowCreate(wxWindowCreateEvent& event) {
    if (event.GetWindow() == this) hovered_ = PointerInside();
    event.Skip();
}

void ListItem::OnEnterWindow(wxMouseEvent& event) {
    if (!hovered_) {
        hovered_ = true;
        hoverTimer_.reset();
        OnHoverStart();
        Refresh();
    }
    event.Skip();
}

void ListItem::OnLeaveWindow(wxMouseEvent& event) {
    event.Skip();
    if (!hovered_) return;
    if (PointerInside()) {
        // Moved onto a child, or between children: a child's leave may come after the row's
        // enter; poll until the pointer is really gone.
        if (!hoverTimer_)
            hoverTimer_ =
                std::make_unique<mdl::AsyncExec>([this] { HoverCheck(); }, kHoverCheckMs, false);
        return;
    }
    hovered_ = false;
    Refresh();
    OnHoverEnd();
    hoverTimer_.reset();
}

void ListItem::HoverCheck() {
    if (PointerInside()) return;
    if (hovered_) {
        hovered_ = false;
        OnHoverEnd();
        Refresh();
    }
    hoverTimer_.reset();
}

bool ListItem::PointerInside() const { return GetScreenRect().Contains(wxGetMousePosition()); }

void ListItem::OnSetFocus(wxFocusEvent& event) {
    ORLISK_LOG(g_listItemChannel, orlisk::sev::trace)
        << L"ListItem::OnSetFocus(" << static_cast<const void*>(this) << L")";
    focused_ = true;
    if (wishedDefaultChild_ != nullptr) SetDefaultChild(wishedDefaultChild_);
    Refresh();
    event.Skip();
}

void ListItem::OnKillFocus(wxFocusEvent& event) {
    ORLISK_LOG(g_listItemChannel, orlisk::sev::trace)
        << L"ListItem::OnKillFocus(" << static_cast<const void*>(this) << L")";
    focused_ = false;
    SetDefaultChild(nullptr);
    Refresh();
    event.Skip();
}

void ListItem::MakeDrawingObjects() {
    backgroundBrush_ = wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID);
    const Palette palette = Palette::Current();
    currentPen_ = wxPen(palette.Mark(GetCurrentColour(), GetBackgroundColour()), 2);
    const wxColour separator = GetSeparatorColour();
    // The white line under a separator is a light theme's relief; a dark one has none.
    if (separator == *wxWHITE || !palette.KeepsSkin()) {
        highlightPen_ = wxNullPen;
        highlightOffset_ = -1;
    } else {
        highlightPen_ = wxPen(*wxWHITE, 1);
        highlightOffset_ = 1;
    }
    separatorPen_ = wxPen(separator, 1);
    focusPen_ = wxPen(palette.Mark(GetFocusColour(), GetBackgroundColour()), 1);
    drawingObjectsMade_ = true;
}

void ListItem::PaintContent(wxDC&) {}

void ListItem::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (!drawingObjectsMade_) MakeDrawingObjects();
    PaintContent(dc);
    const wxSize size = GetClientSize();
    if (current_ && CanBeCurrent()) {
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        gc->SetPen(currentPen_);
        gc->SetBrush(*wxTRANSPARENT_BRUSH);
        gc->DrawRectangle(1, 1, size.x - 2, size.y - 2);
    } else if (HasSeparator() && host_ != nullptr && host_->IndexOf(this) != 0) {
        if (highlightPen_.IsOk()) {
            dc.SetPen(highlightPen_);
            dc.DrawLine(0, highlightOffset_, size.x, highlightOffset_);
        }
        dc.SetPen(separatorPen_);
        dc.DrawLine(0, 0, size.x, 0);
        dc.SetPen(wxNullPen);
        dc.SetBrush(wxNullBrush);
    }
    if (focused_ && AcceptsFocus()) {
        const wxRect frame = wxRect(size).Deflate(2);
        if (nativeFocusFrame_) {
            wxRendererNative::Get().DrawFocusRect(this, dc, frame);
        } else {
            std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
            gc->SetPen(focusPen_);
            gc->SetBrush(*wxTRANSPARENT_BRUSH);
            gc->DrawRectangle(frame.x + 1, frame.y + 1, frame.width - 2, frame.height - 2);
        }
    }
}

void ListItem::OnLeftUp(wxMouseEvent& event) { NotifyClicked(event); }

}  // namespace gui
