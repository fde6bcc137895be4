#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "chat/textctrl.h"
#include "engine/messaging/ismsmanager.h"

class wxBoxSizer;
class wxButton;
class wxChoice;
class wxCommandEvent;
class wxKeyEvent;
class wxPanel;
class wxStaticBitmap;
class wxStaticText;

namespace mdl {
class Contact;
}

namespace gui {

class SmsContactListItem;
class SmsContactListWindow;

// The window in which the user writes one SMS to one or more recipients: a banner telling the
// outcome, the recipient rows (each sends its own SMS and shows its own result), an optional
// "From:" chooser of the provisioned SMS lines and the text field with its Send button.
// Contacts dragged from the contact list add rows. Made and shown by an SMS window manager;
// top-level, so the toolkit owns it. GUI thread only.
class SmsFrame : public wxFrame {
public:
    enum Mode {
        Compose = 0,
        NoRecipients = 1,
        Sending = 2,
        AllSent = 3,
        PartlyFailed = 4,
        ServiceUnavailable = 5,
        ServiceAvailable = 6
    };
    static constexpr int kTextId = 7099;
    static constexpr int kSendButtonId = 7199;
    static constexpr int kExitId = 5201;
    static constexpr int kDefaultCharacterLimit = 140;

    // `sms` outlives the window.
    SmsFrame(mdl::ISmsManager& sms, std::shared_ptr<mdl::Contact> contact, wxWindow* parent,
             wxWindowID id, const wxString& title, const wxPoint& position, const wxSize& size,
             long style, const wxString& name);
    SmsFrame(mdl::ISmsManager& sms, const std::vector<std::shared_ptr<mdl::Contact>>& contacts,
             wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
             const wxSize& size, long style, const wxString& name);
    ~SmsFrame() override;
    SmsFrame(const SmsFrame&) = delete;
    SmsFrame& operator=(const SmsFrame&) = delete;

    // Emitted once, from the destructor.
    boost::signals2::connection ConnectClosed(const std::function<void(SmsFrame*)>& slot);
    // A text change like the user's.
    void SetMessageText(const std::wstring& text);
    void AddRecipient(std::shared_ptr<mdl::Contact> contact);
    // Adds a contact-list entry as a recipient of its own; any other contact is ignored.
    void AddDroppedContact(const std::shared_ptr<mdl::Contact>& contact);
    void RemoveRecipient(SmsContactListItem* row);
    void OnRecipientResult(SmsContactListItem* row, SmsResponseCode code);
    // `text` is the banner of PartlyFailed only.
    void SetMode(Mode mode, const std::wstring& text = L"");
    void UpdateTitle();

    mdl::ISmsManager& GetSmsManager() const { return sms_; }
    Mode GetMode() const { return mode_; }
    wxButton* GetSendButton() const { return sendButton_; }
    wxChoice* GetFromChooser() const { return fromChooser_; }
    wxTextCtrl* GetTextField() const { return text_; }
    wxStaticText* GetBannerText() const { return bannerText_; }
    wxPanel* GetBanner() const { return banner_; }
    SmsContactListWindow* GetRecipientList() const { return list_; }
    std::vector<SmsContactListItem*> GetRows() const;

private:
    class DropTarget;

    void CreateMenuBar();
    void CreateControls();
    void CreateFrameIcon();
    void CreateFromChooser(wxPanel* panel, wxBoxSizer* sizer);
    void ApplyComposeLook();
    void SetBanner(const wxColour& background, const wchar_t* icon, const std::wstring& text,
                   const wxColour& colour);
    void Relayout();
    // The provisioned limit of an SMS's characters; 0 is none.
    static int CharacterLimit();

    void OnSend(wxCommandEvent& event);
    void OnTextChanged(wxCommandEvent& event);
    void OnTextKey(wxKeyEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnSmsAvailabilityChanged(bool available);

    mdl::ISmsManager& sms_;
    wxBoxSizer* contentSizer_ = nullptr;
    wxBoxSizer* topSizer_ = nullptr;
    wxButton* sendButton_ = nullptr;
    wxChoice* fromChooser_ = nullptr;
    orlisk::TextCtrl<wxTextCtrl>* text_ = nullptr;
    boost::signals2::signal<void(SmsFrame*)> closed_;
    boost::signals2::scoped_connection availability_;
    std::wstring lastSentText_;
    wxStaticText* bannerText_ = nullptr;
    wxStaticBitmap* bannerIcon_ = nullptr;
    std::vector<std::shared_ptr<mdl::Contact>> contacts_;
    wxPanel* banner_ = nullptr;
    wxBoxSizer* listSizer_ = nullptr;
    SmsContactListWindow* list_ = nullptr;
    std::vector<SmsContactListItem*> pending_;
    std::vector<SmsContactListItem*> failed_;
    Mode mode_ = Compose;
    Mode previousMode_ = Compose;
};

}  // namespace gui
