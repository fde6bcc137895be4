#pragma once

#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <boost/signals2/connection.hpp>

#include "engine/messaging/ismsmanager.h"
#include "toolkit/listitem.h"

class wxComboBox;
class wxCommandEvent;
class wxSizeEvent;
class wxStaticBitmap;
class wxStaticBitmapEx;

namespace mdl {
class AsyncExec;
class Contact;
}  // namespace mdl

namespace gui {

class SmsContactListWindow;
class SmsFrame;

// One recipient of an SMS window: a chooser of the contact's numbers (the chosen one is where
// the SMS goes), the outcome of the last send as an icon with a tooltip, and a delete button.
// The row sends its own SMS through the window's SMS service and reports each result to the
// window. Owned by the recipient list; GUI thread only.
class SmsContactListItem : public ListItem {
public:
    enum Status {
        Idle = 0,
        InProgress = 1,
        SendError = 2,
        Sent = 3,
        NoMobilePhone = 4,
        NoSmsProvider = 5,
        FailedToSend = 6,
        InvalidNumber = 7,
        MaxLengthExceeded = 8
    };
    static constexpr int kMinChooserWidth = 320;  // [pixels]
    static constexpr int kChooserMargin = 25;     // [pixels]

    SmsContactListItem(SmsFrame* owner, SmsContactListWindow* list,
                       std::shared_ptr<mdl::Contact> contact, wxWindow* parent, wxWindowID id,
                       const wxPoint& position, const wxSize& size, long style,
                       const wxString& name);
    ~SmsContactListItem() override;

    // `sender` is a "From:" entry's text (a line's description or number); empty sends without.
    void Send(const std::wstring& message, const std::wstring& sender = L"");
    void Reset();
    bool NeedsSending() const { return lastStatus_ != Sent; }
    const std::shared_ptr<mdl::Contact>& GetContact() const { return contact_; }
    Status GetShownStatus() const { return shownStatus_; }
    wxComboBox* GetNumberChooser() const { return chooser_; }
    wxStaticBitmap* GetStatusIcon() const { return statusIcon_; }
    wxStaticBitmapEx* GetDeleteButton() const { return deleteButton_; }
    // The translated tooltip a status shows.
    static std::wstring StatusText(Status status);
    // The status a reply shows: any HTTP status but 200 is a send error.
    static Status StatusOf(long httpStatus, SmsResponseCode code);

    void OnHoverStart() override;
    void OnHoverEnd() override;
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

private:
    void BuildLayout();
    void FillNumbers();
    void SetStatus(Status status);
    std::wstring ResolveSender(const std::wstring& sender) const;
    std::wstring SelectedNumber() const;

    void OnNumberSelected(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnDeleteClicked();
    void OnContactChanged();
    void OnSmsResult(long httpStatus, SmsResponseCode code);

    std::wstring lastSentNumber_;
    Status lastStatus_ = Idle;
    wxBoxSizer* rowSizer_ = nullptr;
    wxBoxSizer* chooserSizer_ = nullptr;
    wxBoxSizer* statusSizer_ = nullptr;
    wxComboBox* chooser_ = nullptr;
    wxStaticBitmap* statusIcon_ = nullptr;
    wxStaticBitmapEx* deleteButton_ = nullptr;
    wxBitmap emptyBitmap_;
    wxBitmap deleteBitmap_;
    std::shared_ptr<mdl::Contact> contact_;
    SmsFrame* owner_;
    Status shownStatus_ = Idle;
    std::shared_ptr<boost::signals2::scoped_connection> contactChanged_;
    boost::signals2::scoped_connection send_;
    std::unique_ptr<mdl::AsyncExec> removal_;
};

}  // namespace gui
