#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/window.h>
#include <boost/signals2/connection.hpp>

class wxBitmapButtonEx;
class wxBoxSizer;
class wxStaticBitmap;
class wxStaticTextEx;

namespace mdl {
class Contact;
class IAppSettingsManager;
class ICallManager;
class IRemoteSettingsManager;
}  // namespace mdl

namespace sip {
class NameAddr;
}

namespace gui {

class ContactInfoControl;

// One contact as a line that opens: an arrow, the presence dot, the presence in words with its
// end, the note, an SMS button and a call button; opened, the contact's full details in a
// scrolled area below, where a number calls and the e-mail address writes. The entry follows the
// contact's presence documents and the answer-place setting. Its window only owns and receives
// events: the controls are children of the parent and go into the parent's sizer. GUI thread
// only.
class ContactItem : public wxWindow {
public:
    struct Services {
        // "/advanced-call-options/answer-place-type", "/locale/language"; required.
        mdl::IAppSettingsManager* settings = nullptr;
        // Where calls are placed; none: the entry calls nobody.
        mdl::ICallManager* calls = nullptr;
        // The provisioned activities, followed as they change; none: the presence stays unknown.
        mdl::IRemoteSettingsManager* provisioning = nullptr;
        // Opens an SMS to the contact; none: the SMS service is not available.
        std::function<void(std::shared_ptr<mdl::Contact>)> openSms{};
    };
    // Presence text, note text, detail labels.
    enum Colour { kPresenceColour = 0, kNoteColour = 1, kLabelColour = 2 };
    static constexpr int kCallButtonId = 6999;
    static constexpr int kSmsButtonId = 7399;

    // `parent` must have a sizer: the entry adds its line and details to it.
    ContactItem(wxWindow* parent, wxWindowID id, Services services,
                std::shared_ptr<mdl::Contact> contact, const std::vector<wxColour>& colours,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = 0, const wxString& name = "panel");
    ~ContactItem() override;
    ContactItem(const ContactItem&) = delete;
    ContactItem& operator=(const ContactItem&) = delete;

    void UpdatePresence();
    void ShowDetails();
    void HideDetails();
    bool IsOpen() const { return open_; }

    wxStaticBitmap* GetArrow() const { return arrow_; }
    wxStaticBitmap* GetPresenceDot() const { return dot_; }
    wxStaticTextEx* GetPresenceText() const { return presenceText_; }
    wxStaticTextEx* GetNoteText() const { return noteText_; }
    wxBitmapButtonEx* GetCallButton() const { return callButton_; }
    wxBitmapButtonEx* GetSmsButton() const { return smsButton_; }
    bool IsSmsShown() const;
    // Null until the details were first opened with the contact's record known.
    ContactInfoControl* GetDetailControl() const { return details_.get(); }

private:
    void BuildContents();
    void CreateDialButton();
    void UpdateDialTooltip();
    void UpdateSmsButton();
    void UpdateDetails();
    void ShowSms(bool show);
    void OnChevronClicked(wxMouseEvent& event);
    void OnSendSms(wxCommandEvent& event);
    void OnDialButton(wxCommandEvent& event);
    void Call(const sip::NameAddr& target);

    Services services_;
    std::shared_ptr<mdl::Contact> contact_;
    wxWindow* parent_;
    wxBitmapButtonEx* callButton_ = nullptr;
    std::vector<wxBitmap> arrows_;
    std::vector<wxBitmap> dots_;
    std::vector<wxColour> colours_;
    wxBoxSizer* mainSizer_ = nullptr;
    wxBoxSizer* detailsSizer_ = nullptr;
    wxBoxSizer* lineSizer_ = nullptr;
    wxStaticBitmap* dot_ = nullptr;
    wxStaticBitmap* arrow_ = nullptr;
    wxStaticTextEx* noteText_ = nullptr;
    wxStaticTextEx* presenceText_ = nullptr;
    wxBoxSizer* smsSizer_ = nullptr;
    wxBitmapButtonEx* smsButton_ = nullptr;
    bool open_ = false;
    std::shared_ptr<ContactInfoControl> details_;
    boost::signals2::scoped_connection presenceConnection_;
    std::shared_ptr<boost::signals2::scoped_connection> configurationConnection_;
    boost::signals2::scoped_connection recordConnection_;
    std::shared_ptr<boost::signals2::scoped_connection> answerPlaceConnection_;
};

}  // namespace gui
