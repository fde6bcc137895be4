/*
 * Shows one status card as a row of the list window and keeps the two in step. On each change of
 * the card, Rebuild takes a snapshot of what the row would show and compares it with the last one.
 * If they are equal, the card's new elements are attached to the existing controls; if not, the
 * controls are made anew, except for the edit field. attachments_ has one entry per element in the
 * card's order, which is what makes the first path possible. When the card closes, the row leaves
 * the list.
 */
#include "presence/ziruderlistitem.h"

#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/weakref.h>

#include "orliskutils/stringutils.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderwindow.h"
#include "toolkit/accessibility.h"
#include "toolkit/bitmapbutton.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/linkbutton.h"
#include "toolkit/palette.h"
#include "toolkit/statictext.h"
#include "toolkit/texteditcontrol.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

constexpr int kRowMinHeight = 23;
constexpr int kIconWidth = 20;
constexpr int kGap = 5;

wxColour ItemBackground() {
    const wxColour appBackground = GetAppColour(L"app-background", wxColour(247, 247, 247));
    // The cards' own tint, else the application's background; the theme shades whichever holds.
    return Palette::Current().Surface(L"live-aid-item-bg", appBackground);
}

const wxBitmap& Bitmap(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

// Null means that the card has no icon; AddIcon then leaves out the gap as well.
const wchar_t* IconName(int icon) {
    switch (icon) {
        case mdl::ZiruDerIcon::Exclamation: return L"ziruder_exclamation.png";
        case mdl::ZiruDerIcon::MissedCall: return L"ziruder_missed.png";
        case mdl::ZiruDerIcon::RedStatus: return L"red_stat_small.png";
        default: return nullptr;
    }
}

// Tool tips may carry the same outside names as the texts, so their direction controls are
// neutralised too.
void SetToolTipIfAny(wxWindow* window, const std::wstring& text) {
    if (!text.empty()) window->SetToolTip(orlisk::NeutraliseBidiControls(text));
}

}  // namespace

ZiruDerListItem::ZiruDerListItem(ZiruDerWindow* list, wxWindow* parent, mdl::IZiruDerItem* item,
                                 wxWindowID id, const wxPoint& position, const wxSize& size,
                                 long style, const wxString& name)
    : ListItem(list, parent, wxVERTICAL, id, position, size, style, name),
      list_(list),
      item_(item),
      type_(item->GetType()) {
    SetBackgroundColour(ItemBackground());
    // A card is a notice: screen readers read it when it appears.
    DescribeAccessible(*this, {.role = AccessibleRole::Notification,
                               .name = [this] { return ShownTexts(*this); }});
    // The first build comes before the connections, so a change is handled only by a row that
    // already has its content.
    Rebuild();
    changed_ = item_->ConnectChanged([this] { Rebuild(); });
    closed_ = item_->ConnectClosed([this] { RemoveFromList(); });
}

ZiruDerListItem::~ZiruDerListItem() = default;

// Collects everything that decides how the row looks. Whatever the Add methods come to read from
// the card must be listed here too, or a change of it alone would leave the old controls standing.
ZiruDerListItem::CardLook ZiruDerListItem::LookOfCard() const {
    CardLook look{.icon = item_->GetIcon(),
                  .time = type_ == mdl::ZiruDerItemType::Notice ? item_->GetTimeText() : L"",
                  .closable = item_->IsClosable(),
                  .elements = {}};
    for (const mdl::IZiruDerItemMember* member : item_->GetMembers()) {
        look.elements.push_back({.kind = member->GetKind(),
                                 .clickMode = member->GetClickMode(),
                                 .text = member->GetText(),
                                 .toolTip = member->GetToolTip(),
                                 .editToolTip = member->GetEditToolTip(),
                                 .placeholder = member->GetPlaceholderText(),
                                 .image = member->GetImage(),
                                 .focusImage = member->GetFocusImage(),
                                 .pressedImage = member->GetPressedImage(),
                                 .hoverImage = member->GetHoverImage(),
                                 .disabledImage = member->GetDisabledImage()});
    }
    return look;
}

// Runs the attachment now and stores it for later elements. It fills the entry that AddMember has
// just appended, so it may be called only from there, after the emplace_back.
void ZiruDerListItem::Attach(mdl::IZiruDerItemMember& member, Attachment attach) {
    attach(member);
    attachments_.back() = std::move(attach);
}

void ZiruDerListItem::Rebuild() {
    CardLook look = LookOfCard();
    // Posters fill their cards afresh on every report, mostly with what they showed already (a
    // call's report of the messages, say): the controls stay and serve the new elements.
    if (content_ && look == shown_) {
        // Equal looks mean the same number of elements in the same order, so entry i belongs to
        // element i. Plain texts and images have an empty entry: they have no signals to connect.
        const std::vector<mdl::IZiruDerItemMember*> members = item_->GetMembers();
        for (std::size_t i = 0; i < members.size(); ++i)
            if (attachments_[i]) attachments_[i](*members[i]);
        return;
    }
    shown_ = std::move(look);
    // The stored functions hold bare pointers to the controls, so they go before the controls do.
    attachments_.clear();
    const WindowFreezer freezer(this);
    if (content_) {
        // The edit field stays with its text, selection and focus; the rest is made anew.
        if (editor_) content_->Detach(editor_);
        // Clear(true) destroys the windows left in the row, and Remove then destroys the emptied
        // sizer itself, so content_ must be replaced right after.
        content_->Clear(true);
        GetSizer()->Remove(content_);
    }
    content_ = new wxBoxSizer(wxHORIZONTAL);
    content_->SetMinSize(-1, kRowMinHeight);
    AddIcon();
    if (type_ == mdl::ZiruDerItemType::Notice) AddTime();
    // Stays true as long as no edit field was added. Such a field takes up the free room itself;
    // without one, a stretching spacer pushes the close button to the right edge.
    bool stretch = true;
    bool editorPlaced = false;
    for (mdl::IZiruDerItemMember* member : item_->GetMembers()) {
        editorPlaced =
            editorPlaced || member->GetKind() == mdl::ZiruDerItemMemberKind::EditableText;
        // AddMember stands on the left of the && so that it runs for each element. The other way
        // round, the elements after an edit field would never be added.
        stretch = AddMember(member) && stretch;
        content_->AddSpacer(kGap);
    }
    // The card no longer has an edit field, but the kept one was only detached from the sizer and
    // would still be showing. Clearing the pointer lets a later edit element make a new one.
    if (editor_ && !editorPlaced) {
        editor_->Destroy();
        editor_ = nullptr;
    }
    if (stretch) {
        content_->AddStretchSpacer(1);
    } else {
        content_->AddSpacer(kGap);
    }
    if (item_->IsClosable()) AddCloseButton();
    // The old sizer has been removed from the row's own one, so the new one has to be added at
    // each rebuild.
    GetSizer()->Add(content_, 0, wxEXPAND | wxLEFT, 0);
    GetSizer()->Layout();
    // The row's height may have changed, so the list has to place its rows again.
    list_->Layout();
    Refresh();
}

void ZiruDerListItem::AddIcon() {
    const wchar_t* name = IconName(item_->GetIcon());
    if (!name) return;
    auto* icon = new wxStaticBitmap(this, wxID_ANY, Bitmap(name), wxDefaultPosition, wxDefaultSize,
                                    wxBORDER_NONE, "staticBitmap");
    // The minimum width is set on the sizer item, not on the bitmap, so a narrower icon still
    // takes up 20 and the texts of different rows line up.
    content_->Add(icon, 0, wxALIGN_CENTER_VERTICAL)->SetMinSize(kIconWidth, -1);
    content_->AddSpacer(kGap);
}

void ZiruDerListItem::AddTime() {
    auto* time = new orlisk::StaticText(this, wxID_ANY, item_->GetTimeText(), wxDefaultPosition,
                                        wxDefaultSize, 0, "staticText");
    wxFont small = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    small.SetPointSize(small.GetPointSize() - 2);
    time->SetFont(small);
    content_->Add(time, 0, wxALIGN_CENTER_VERTICAL);
    content_->Add(kGap, kGap);
}

// Makes the control for one element and returns whether the row still needs a stretching spacer,
// which is false for an edit field alone.
bool ZiruDerListItem::AddMember(mdl::IZiruDerItemMember* member) {
    // Added for every element, even one that gets no control, so that the positions match those of
    // the card's elements. Attach fills it where there is something to connect.
    attachments_.emplace_back();
    // An element in neither of these modes nor None gets no control if it is a text or an image.
    const bool clickable = member->GetClickMode() == mdl::ZiruDerClickMode::Click ||
                           member->GetClickMode() == mdl::ZiruDerClickMode::Menu;
    switch (member->GetKind()) {
        case mdl::ZiruDerItemMemberKind::Text:
            if (member->GetClickMode() == mdl::ZiruDerClickMode::None) {
                // Card texts carry callers' names: an "&" in them is no mnemonic, their direction
                // controls turn nothing round, and a long one ends in an ellipsis where the
                // card's links begin.
                auto* text = new orlisk::StaticText(
                    this, wxID_ANY,
                    wxControl::EscapeMnemonics(orlisk::NeutraliseBidiControls(member->GetText())),
                    wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END, "staticText");
                text->SetFont(list_->GetFont());
                // It takes the room it needs and no more, and gives up what the links need.
                text->SetMaxSize(text->GetBestSize());
                text->SetMinSize(wxSize(kIconWidth, -1));
                content_->Add(text, 1, wxALIGN_CENTER_VERTICAL);
            } else if (clickable) {
                auto* link = new LinkButton(this, member->GetText(), wxBORDER_NONE);
                link->SetFont(list_->GetFont());
                // A link the user must reach (Answer, Decline) never gives its room to a text.
                link->SetMinSize(link->GetBestSize());
                link->SetBackgroundColour(ItemBackground());
                SetToolTipIfAny(link, member->GetToolTip());
                content_->Add(link, 0, wxALIGN_CENTER_VERTICAL);
                Attach(*member, [link](mdl::IZiruDerItemMember& element) { element.Attach(link); });
            }
            return true;
        case mdl::ZiruDerItemMemberKind::Image:
            if (member->GetClickMode() == mdl::ZiruDerClickMode::None) {
                auto* image = new wxStaticBitmap(this, wxID_ANY, Bitmap(member->GetImage()),
                                                 wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                                                 "staticBitmap");
                SetToolTipIfAny(image, member->GetToolTip());
                content_->Add(image, 0, wxALIGN_CENTER_VERTICAL)->SetMinSize(kIconWidth, -1);
            } else if (clickable) {
                // The panel keeps a fixed cell of 20 by 20 and the two stretching spacers centre
                // the button in it. The button is the panel's child, so it is destroyed together
                // with the panel at a rebuild.
                auto* panel =
                    new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(kIconWidth, kIconWidth),
                                wxBORDER_NONE | wxTAB_TRAVERSAL, "panel");
                panel->SetBackgroundColour(ItemBackground());
                auto* button = new BitmapButton(panel, Bitmap(member->GetImage()));
                // ZiruDerItemMember answers with the plain image for a state that has none of its
                // own, so a poster needs to give only one.
                button->SetBitmapFocus(Bitmap(member->GetFocusImage()));
                button->SetBitmapPressed(Bitmap(member->GetPressedImage()));
                button->SetBitmapCurrent(Bitmap(member->GetHoverImage()));
                button->SetBitmapDisabled(Bitmap(member->GetDisabledImage()));
                SetToolTipIfAny(button, member->GetToolTip());
                auto* sizer = new wxBoxSizer(wxHORIZONTAL);
                sizer->AddStretchSpacer();
                sizer->Add(button, 0, wxALIGN_CENTER_VERTICAL);
                sizer->AddStretchSpacer();
                panel->SetSizer(sizer);
                content_->Add(panel, 0, wxALIGN_CENTER_VERTICAL)->SetMinSize(kIconWidth, -1);
                Attach(*member,
                       [button](mdl::IZiruDerItemMember& element) { element.Attach(button); });
            }
            return true;
        case mdl::ZiruDerItemMemberKind::EditableText: {
            // Made once and then kept over rebuilds for as long as the card has an edit element.
            // It starts out empty; attaching the element fills in the text, unless the user is
            // typing.
            if (!editor_) {
                editor_ = new TextEditControl(this, Bitmap(member->GetImage()), wxID_ANY, L"",
                                              wxDefaultPosition, wxSize(-1, 16), 0,
                                              wxDefaultValidator, "TextEditControl");
                editor_->SetBackgroundColour(ItemBackground());
                editor_->SetMinSize(wxSize(30, 16));
            }
            if (!member->GetToolTip().empty()) editor_->SetIdleToolTip(member->GetToolTip());
            if (!member->GetEditToolTip().empty()) {
                editor_->SetEditToolTip(member->GetEditToolTip());
            }
            if (!member->GetPlaceholderText().empty()) {
                editor_->SetPlaceholder(member->GetPlaceholderText());
            }
            editor_->SetFont(list_->GetFont());
            // A kept field is the row's oldest child: the focus order follows the row's order.
            for (auto it = content_->GetChildren().rbegin(); it != content_->GetChildren().rend();
                 ++it) {
                // Spacers have no window, so the search goes back past them to the last control.
                // It has to run before the field is added below, or it would find the field
                // itself.
                if (wxWindow* before = (*it)->GetWindow()) {
                    editor_->MoveAfterInTabOrder(before);
                    break;
                }
            }
            content_->Add(editor_, 1, wxALIGN_CENTER_VERTICAL | wxTOP | wxLEFT, 1);
            // The pointer is captured by value. Rebuild clears the attachments before it destroys
            // a field that is no longer needed, so no stored function outlives its field.
            Attach(*member, [editor = editor_](mdl::IZiruDerItemMember& element) {
                element.Attach(editor);
            });
            return false;
        }
        // An unknown kind shows nothing and does not stop the spacer from stretching; its
        // attachment stays empty.
        default: return true;
    }
}

// The button belongs to the row and not to an element, so it gets no entry in attachments_ and
// talks to the card directly.
void ZiruDerListItem::AddCloseButton() {
    auto* close = new BitmapButton(this, Bitmap(L"ziruder_close_n.png"));
    close->SetBitmapFocus(Bitmap(L"ziruder_close_n.png"));
    close->SetBitmapPressed(Bitmap(L"ziruder_close_p.png"));
    close->SetBitmapCurrent(Bitmap(L"ziruder_close_o.png"));
    close->SetToolTip(_("Close"));
    // Closing destroys this row and the button, so it waits for the button's handler to return;
    // the list carries the call, and a row gone by then is skipped.
    close->ConnectClicked([this] {
        wxWeakRef<ZiruDerListItem> row(this);
        list_->CallAfter([row] {
            // For a closable card this leads to its closed signal, and that in turn to
            // RemoveFromList; the row does not remove itself here.
            if (row) row->item_->RequestClose();
        });
    });
    content_->Add(close, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
}

void ZiruDerListItem::RemoveFromList() {
    // The card is being withdrawn; nothing of it may be read from here on.
    changed_.disconnect();
    closed_.disconnect();
    // Comes last, because the row may be destroyed by it and must not use its own members
    // afterwards.
    list_->RemoveItem(this);
}

}  // namespace gui
