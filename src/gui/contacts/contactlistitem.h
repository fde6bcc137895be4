#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <boost/signals2/connection.hpp>

#include "contacts/contactinfocontrol.h"
#include "toolkit/menucontent.h"
#include "toolkit/virtuallistitem.h"

class wxBitmapButtonEx;
class wxBoxSizer;
class wxGenericStaticBitmap;
class wxMouseEvent;
class wxStaticBitmap;
class wxStaticTextEx;

namespace mdl {
class AsyncExec;
class Contact;
struct ContactInfo;
}  // namespace mdl

namespace gui {

class BrandingContactsSeparatorItem;
class CalendarPopup;
class ContactEntry;
class ContactListWindow;
class ContactsSeparatorItem;
class LinkButton;
class SeparatorEntry;
class TextEditControl;

// A row window of the contacts list. Shown a contact entry, it is the contact row: the photo,
// presence dot, name, presence text with the drop-down that sets the contact's presence and the
// note, in the full layout or, with "/general/compact-contact-list" on, on one line; the row that
// is selected is expanded (full layout, photo, the state bar); the hovered row shows its
// chevron; its calendar indicator shows that the contact is or will soon be busy by the calendar
// and opens the contact's calendar; its buttons call, chat, send an SMS or start an intercom call
// to the contact, and the
// expanded row's state, edit and delete buttons change the contact's standing on the server
// through the entry. The contact row's contact can be dragged out of it, onto an SMS window for
// one. Shown a separator entry, it is that section's title bar or the branding
// bar. It keeps nothing of an entry beyond the entry's pointer, so the list can hand it the next
// entry at any time. Made and owned by its list; GUI thread only.
class ContactListItem : public VirtualListItem {
public:
    explicit ContactListItem(ContactListWindow* list);
    ~ContactListItem() override;

    void ShowEntry(const ListEntry& entry) override;
    // A contact's change repaints only the parts it changed, each as it changes.
    void ShowChange(const ListEntry& entry) override;
    void OnCurrentChanged(bool current) override;
    void OnSelectedChanged(bool selected) override;
    void OnHoverStart() override;
    void OnHoverEnd() override;
    // What Return does on the row: "Place on queue" or "Transfer to here" while a call is being
    // transferred, else the call; none while neither is offered.
    wxWindow* GetDefaultChild() const override;

    // The contact entry shown; none for a separator or while waiting.
    ContactEntry* GetContactEntry() const;
    // The parts of the contact row, one of each per layout where the layouts differ.
    wxStaticTextEx* GetNameLabel(bool compact) const { return compact ? compactName_ : fullName_; }
    LinkButton* GetPresenceLink(bool compact) const {
        return compact ? compactPresence_ : fullPresence_;
    }
    TextEditControl* GetNoteField(bool compact) const { return compact ? compactNote_ : fullNote_; }
    wxStaticBitmap* GetPhoto() const { return photo_; }
    wxGenericStaticBitmap* GetPresenceDot() const { return dot_; }
    wxStaticBitmap* GetChevron() const { return chevron_; }
    // The details under the row: the full record of an expanded local or server contact, once it
    // is there, or a search hit's matches; its numbers call the contact. None before a row
    // showed one.
    ContactInfoControl* GetDetails() const { return details_.get(); }
    bool IsDetailsShown() const;
    // While an expanded server row waits for its contact's card, which the presence names, the
    // frame its animated image shows, 1 to 12 in turn; 0 while none shows.
    int GetThrobberFrame() const { return throbberFrame_; }
    // The state, edit and delete buttons of the expanded row; none before the row was first
    // expanded.
    wxBitmapButtonEx* GetStateButton() const { return stateButton_; }
    wxBitmapButtonEx* GetEditButton() const { return editButton_; }
    wxBitmapButtonEx* GetDeleteButton() const { return deleteButton_; }
    // The action buttons; each shows while its action is offered, else its greyed placeholder.
    wxBitmapButtonEx* GetCallButton() const { return call_.button; }
    wxBitmapButtonEx* GetChatButton() const { return chat_.button; }
    wxStaticBitmap* GetChatPlaceholder() const { return chat_.placeholder; }
    wxBitmapButtonEx* GetSmsButton() const { return sms_.button; }
    wxBitmapButtonEx* GetIntercomButton() const { return intercom_.button; }
    // The e-mail and SMS about the current call; their areas show only while call information
    // is offered.
    wxBitmapButtonEx* GetEmailAboutCallButton() const { return emailAboutCall_.button; }
    wxBitmapButtonEx* GetSmsAboutCallButton() const { return smsAboutCall_.button; }
    bool IsCallInformationShown() const;
    // "Transfer to here" and "Place on queue", shown only while a call is being transferred.
    wxBitmapButtonEx* GetTransferButton() const { return transfer_.button; }
    wxBitmapButtonEx* GetParkButton() const { return park_.button; }
    // The calendar indicator: shown while the contact is busy or soon busy by the calendar, its
    // images "calendar_busy" or "calendar_soon_busy" as GetCalendarLook names them ("" while
    // hidden); a click opens the contact's calendar.
    wxBitmapButtonEx* GetCalendarButton() const { return calendar_.button; }
    const std::wstring& GetCalendarLook() const { return calendarLook_; }
    // The calendar the indicator opened, while it is open.
    CalendarPopup* GetCalendarPopup() const { return calendarPopup_; }
    // The transfer menu's choice: an item id and its text (a number, unless the id is the
    // voicemail's).
    void OnTransferMenu(int id, const std::wstring& number);
    // Whether the chat area (button or placeholder) shows.
    bool IsChatAreaShown() const;
    ContactsSeparatorItem* GetSeparator() const { return separator_; }
    BrandingContactsSeparatorItem* GetBranding() const { return branding_; }
    // Whether the one-line layout shows.
    bool IsCompactShown() const;
    const std::wstring& GetDotImage() const { return dotImage_; }

    // The drop-down of the presence links, as the entry's presence allows it; remembered, so
    // that a choice acts on the entries shown.
    std::vector<MenuContent> GetPresenceMenuContent();
    // The n-th entry (separators not counted) of the drop-down last shown.
    void OnPresenceMenuItemSelected(int n);
    // A standing chosen in the state menu, for the contact shown.
    void OnContactStatusSelected(int status);
    // The role link's drop-down: one entry per provisioned role, by name.
    std::vector<MenuContent> GetRoleMenuContent() const;
    // The n-th provisioned role chosen for the contact shown; its presence otherwise kept.
    void SetRole(int n);

private:
    // What a drop-down entry does.
    enum class MenuAction { kActivity, kCustomActivity, kFuturePresence, kNoEndTime };
    // An action button with the image shown in its place while the action is not offered.
    // A call of the calls list dropped onto the row.
    class DropTarget;
    struct ActionArea {
        wxBoxSizer* sizer = nullptr;
        wxBitmapButtonEx* button = nullptr;
        wxStaticBitmap* placeholder = nullptr;
        // The button while offered, else the placeholder; neither while the area is not shown.
        // Each part is shown or hidden once: a part shown and hidden again is laid out anew.
        void Offer(bool offered, bool shown = true);
    };
    struct MenuChoice {
        MenuAction action;
        std::wstring activity;  // for kActivity
    };

    void BuildContactRow();
    void ShowContact(const ContactEntry& entry);
    void ShowSeparator(const SeparatorEntry& entry);
    void ApplyLayout(const ContactEntry* entry);
    void UpdateName(const ContactEntry& entry);
    void UpdateNameHighlight(const ContactEntry& entry);
    void UpdatePhoto(const ContactEntry& entry);
    void UpdatePresence(const ContactEntry& entry);
    void ShowDot(const std::wstring& image);
    void SetPresenceText(const std::wstring& text, bool menu);
    void UpdateNote(const ContactEntry& entry);
    void UpdateStateIcon(const ContactEntry& entry);
    void CreateEditBar();
    void BuildActionStrip();
    ActionArea MakeActionArea(wxSizer* strip, const std::wstring& image,
                              const std::wstring& placeholder, const wxString& tooltip,
                              void (ContactListItem::*action)());
    wxBitmapButtonEx* MakeEditBarButton(wxSizer* line, int id, const std::wstring& image,
                                        const wxString& tooltip);
    void UpdateActions(const ContactEntry& entry);
    void UpdateCalendar(const ContactEntry& entry);
    // The detail area: the full record under an expanded row; under a search hit the fields the
    // search matched, highlighted, with the numbers and e-mail added while it is expanded.
    void UpdateDetails(const ContactEntry* entry);
    // What a search hit's contact is known by at once, without fetching its card.
    mdl::ContactInfo* MatchedRecord(const ContactEntry& entry,
                                    const ContactInfoControl::Fields& fields);
    // The details' first row: the contact's role, as a link that changes it where the presence
    // allows, while the role is one of the provisioned ones.
    void UpdateRoleLink(const ContactEntry& entry);
    // Shows or hides the image that animates while a card is fetched; only a row bound to the
    // entry (not the list's measuring row) animates it.
    void ShowThrobber(bool show, bool animate);
    void NextThrobberFrame();
    void ShowCalendarLook(const std::wstring& look, const wxString& tooltip);
    void OnCalendarButton();
    void OnCallButton();
    void OnChatButton();
    void OnSmsButton();
    void OnIntercomButton();
    void OnEmailAboutCallButton();
    void OnSmsAboutCallButton();
    void OnStateButton();
    void OnTransferButton();
    void OnParkButton();
    void UpdateChevron();
    void OnNoteEntered(const std::wstring& note);
    void BindRowClicks(wxWindow* child);
    // Dragging the contact out of the row: a press on the row or its labels, then a move past
    // the desktop's drag threshold while the button is held.
    void OnPointerDown(wxMouseEvent& event);
    void OnPointerMotion(wxMouseEvent& event);
    void StartDrag();
    void PaintBackground(const wxColour& colour);

    ContactListWindow* list_;
    wxBoxSizer* rowLine_ = nullptr;
    wxBoxSizer* leftGroup_ = nullptr;
    wxBoxSizer* fullColumn_ = nullptr;
    wxBoxSizer* compactLine_ = nullptr;
    wxBoxSizer* editBar_ = nullptr;
    wxBoxSizer* detailSizer_ = nullptr;
    wxStaticBitmap* chevron_ = nullptr;
    wxStaticBitmap* photo_ = nullptr;
    wxGenericStaticBitmap* dot_ = nullptr;
    wxStaticTextEx* fullName_ = nullptr;
    wxStaticTextEx* compactName_ = nullptr;
    LinkButton* fullPresence_ = nullptr;
    LinkButton* compactPresence_ = nullptr;
    TextEditControl* fullNote_ = nullptr;
    TextEditControl* compactNote_ = nullptr;
    wxBitmapButtonEx* stateButton_ = nullptr;
    wxBitmapButtonEx* editButton_ = nullptr;
    wxBitmapButtonEx* deleteButton_ = nullptr;
    ActionArea calendar_;
    ActionArea intercom_;
    ActionArea sms_;
    ActionArea smsAboutCall_;
    ActionArea emailAboutCall_;
    ActionArea chat_;
    ActionArea call_;
    ActionArea transfer_;
    ActionArea park_;
    ContactsSeparatorItem* separator_ = nullptr;
    BrandingContactsSeparatorItem* branding_ = nullptr;
    // Made by the first expanded row with a record, then reset to each record shown; it reads
    // the record, so it holds none once no record shows.
    std::shared_ptr<ContactInfoControl> details_;
    const mdl::ContactInfo* detailRecord_ = nullptr;
    // The matches the details highlight now.
    ContactInfoControl::Fields detailFields_;
    std::shared_ptr<mdl::ContactInfo> matchedRecord_;
    std::weak_ptr<mdl::Contact> matchedContact_;
    boost::signals2::scoped_connection detailCall_;
    boost::signals2::scoped_connection detailEmail_;
    wxStaticBitmap* throbber_ = nullptr;
    int throbberFrame_ = 0;
    std::unique_ptr<mdl::AsyncExec> throbberTimer_;
    boost::signals2::scoped_connection roleMenu_;
    boost::signals2::scoped_connection roleChoice_;
    boost::signals2::scoped_connection roleClick_;
    std::vector<wxBitmap> chevrons_;  // up, down, empty
    std::size_t chevronShown_ = 2;    // the one of chevrons_ the chevron shows
    // The picture the photo shows, by its type and bytes (none for the stand-in image).
    using PhotoShown = std::pair<std::wstring, std::string>;
    std::optional<PhotoShown> photoShown_;
    // Whether the chat button shows the away look; the name shows a search's marks.
    std::optional<bool> chatIdle_;
    bool nameMarked_ = false;
    std::wstring dotImage_;
    std::wstring calendarLook_;
    // At most one calendar open per row; it tells the row when it closes.
    CalendarPopup* calendarPopup_ = nullptr;
    wxFont nameFont_;
    // The drop-down last shown and the entry it was built for.
    std::vector<MenuChoice> menuShown_;
    const ContactEntry* menuEntry_ = nullptr;
    // Where the left button went down on the row, in screen coordinates; wxDefaultPosition when
    // no press of the row's may start a drag.
    wxPoint pressedAt_ = wxDefaultPosition;
    // Set while the controls are filled from an entry, so that their change signals are not
    // taken for the user's.
    bool showing_ = false;
    std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace gui
