#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <wx/frame.h>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/core/contactinfo.h"

class wxBoxSizer;
class wxButton;
class wxChoice;
class wxNavigationKeyEvent;
class wxPanel;
class wxScrolledWindow;
class wxSizer;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

namespace mdl {
class Contact;
class IContactLookup;
class IUserTicketManager;
}  // namespace mdl

namespace mdl::contact {
class ContactDocument;
class IContactManager;
}  // namespace mdl::contact

namespace mdl::labels {
class IPhoneLabel;
}

namespace gui {

class FocusableButton;
class PersonalContactNumberListItem;
class PersonalContactNumberListWindow;

// The editor of one personal contact on the server: names, organisation, e-mail, postal
// address, speed dial, the labelled numbers with one preferred, and the contact's standing in
// the user's lists. Opened for a number it fills itself from the local contact source; opened for
// a listed contact it reads the stored one first. Ok validates, then creates or updates the
// contact and closes; failures show in the message area at the top with every typed value kept.
// A top-level window that owns itself; GUI thread only.
class PersonalContactFrame : public wxFrame {
public:
    struct Services {
        mdl::contact::IContactManager* contacts = nullptr;
        // A failed ticket refresh blocks the editor until the next good one; none: never blocked.
        mdl::IUserTicketManager* tickets = nullptr;
        // A lookup on the local contact source; none: an editor for a number stays unfilled.
        std::function<std::unique_ptr<mdl::IContactLookup>()> makeLookup{};
    };
    using Document = mdl::contact::ContactDocument;
    using Results = std::map<std::wstring, mdl::ContactInfo>;

    enum ControlId {
        kFirstNameId = 7000,
        kLastNameId,
        kOrganisationId,
        kDepartmentId,
        kEmailId,
        kStreetId,
        kPostalCodeId,
        kCityId,
        kCountryId,
        kSpeedDialId,
        kAddNumberId = 7011,
        kOkId = 7012,
        kCancelId = 7013,
        kStatusId = 7102
    };
    static constexpr int kFieldCount = 10;

    // `contact` may be null (a new contact from nothing); `presetStatus` is the status selected
    // in "Add as:" (-1: the first entry). The creator shows the window.
    PersonalContactFrame(Services services, std::shared_ptr<mdl::Contact> contact, int presetStatus,
                         wxWindow* parent, wxWindowID id, const wxString& title = wxEmptyString,
                         const wxPoint& position = wxDefaultPosition,
                         const wxSize& size = wxDefaultSize,
                         long style = wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL,
                         const wxString& name = "frame");
    ~PersonalContactFrame() override;
    PersonalContactFrame(const PersonalContactFrame&) = delete;
    PersonalContactFrame& operator=(const PersonalContactFrame&) = delete;

    // Fired from the destructor.
    boost::signals2::connection ConnectClosed(std::function<void(PersonalContactFrame*)> slot);
    // Fired when the server created a new contact (not after an update).
    boost::signals2::connection ConnectSaved(std::function<void(std::shared_ptr<Document>)> slot);

    void ClearPreferredExcept(PersonalContactNumberListItem* row);
    void RemoveNumberRow(PersonalContactNumberListItem* row);
    // Adds a row whose label follows the last row's in the account's label list.
    void AddNumber(const std::wstring& number);
    // Checks the fields and rows in order; the first failure shows its message, takes the focus
    // and gives false. Rows that pass show their numbers stripped to dial characters.
    bool Validate() override;
    std::shared_ptr<Document> BuildDocument() const;
    void EnableControls(bool enable);
    void OnLocalLookupSuccess(const std::wstring& query, std::uint32_t count,
                              const Results& results);

    // user@host of the stored contact; empty for a contact not on the server's list.
    const std::wstring& GetAddress() const { return address_; }
    wxTextCtrl* GetField(int id) const;
    PersonalContactNumberListWindow* GetNumberList() const { return numberList_; }
    wxChoice* GetStatusChoice() const { return statusChoice_; }
    wxButton* GetAddNumberButton() const;
    wxButton* GetOkButton() const { return okButton_; }
    // The message shown; empty while none is.
    wxString GetMessage() const;

private:
    void BuildControls();
    void BuildMessageArea();
    void BuildForm();
    void AddField(wxSizer* grid, int row, const wxString& label, int index, long style = 0);
    void LoadContact();
    void OnTicketsFetched(long status);
    void OnRead(long status, std::shared_ptr<Document> document);
    void Fill(const Document& document);
    void AddNumberRow(std::shared_ptr<mdl::labels::IPhoneLabel> label, const std::wstring& number,
                      bool preferred);
    void ShowMessage(const wxString& message);
    void HideMessage();
    void Relayout();
    void FailSave();
    void Save();
    void SendCreate();
    void SendUpdate();
    void OnSaved(long status, std::shared_ptr<Document> document, bool created);
    bool Fail(const wxString& message, wxWindow* focus);
    std::vector<PersonalContactNumberListItem*> Rows() const;
    int SelectedStatus() const;

    void OnAddNumber(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnStatusChoice(wxCommandEvent& event);
    void OnNavigationKey(wxNavigationKeyEvent& event);

    Services services_;
    wxScrolledWindow* body_ = nullptr;
    wxBoxSizer* mainSizer_ = nullptr;
    wxBoxSizer* messageSizer_ = nullptr;
    wxPanel* messagePanel_ = nullptr;
    wxPanel* formPanel_ = nullptr;
    wxStaticText* messageText_ = nullptr;
    wxTextCtrl* fields_[kFieldCount] = {};
    FocusableButton* addNumberButton_ = nullptr;
    wxButton* okButton_ = nullptr;
    wxStaticBitmap* statusIcon_ = nullptr;
    wxChoice* statusChoice_ = nullptr;
    wxButton* cancelButton_ = nullptr;
    std::wstring address_;
    std::shared_ptr<mdl::Contact> contact_;
    PersonalContactNumberListWindow* numberList_ = nullptr;
    std::shared_ptr<boost::signals2::scoped_connection> ticketConnection_;
    std::unique_ptr<mdl::IContactLookup> lookup_;
    int presetStatus_;
    boost::signals2::signal<void(PersonalContactFrame*)> closed_;
    boost::signals2::signal<void(std::shared_ptr<Document>)> saved_;
    int saving_ = 0;
    // Blocked by a failed ticket refresh (lifted by the next good one) or a failed first read
    // (for good).
    bool ticketsFailed_ = false;
    bool readFailed_ = false;
    boost::signals2::scoped_connection readConnection_;
    boost::signals2::scoped_connection createConnection_;
    boost::signals2::scoped_connection updateConnection_;
    boost::signals2::scoped_connection lookupConnection_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
