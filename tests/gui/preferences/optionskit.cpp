/*
 * Sets up the surroundings an Options dialog test needs and drives the dialog through window
 * events. The services handed to the dialog are callbacks that look at the fixture's members when
 * called, so provisioning, contacts and desktop state may be changed between two openings or while
 * the dialog is open. The desktop doubles write what they are told into a shared record that the
 * tests compare afterwards. SetUp has to run before Open, because it creates the parent frame, and
 * the Press methods need an open dialog.
 */
#include "optionskit.h"

#include <wx/checkbox.h>
#include <wx/toplevel.h>

#include "engine/contacts/contactsearch.h"
#include "kit/guienvironment.h"
#include "support/settingsstorefolder.h"
#include "toolkit/icheckbox.h"

namespace optionstest {

namespace {

// Keeps its record in the shared state because the instance itself is handed over as a unique_ptr,
// out of the test's reach.
class RecordingAutoStart final : public AutoStartManager {
public:
    explicit RecordingAutoStart(std::shared_ptr<DesktopState> state) : state_(std::move(state)) {}
    bool IsAutoStarting() override {
        if (state_->failing) throw AutoStartException("unreadable");
        return state_->autoStarting;
    }
    void SetAutoStart(bool on) override {
        // Throws before recording, so a refused switch leaves autoStartSets empty.
        if (state_->failing) throw AutoStartException("unwritable");
        state_->autoStarting = on;
        state_->autoStartSets.push_back(on);
    }

private:
    std::shared_ptr<DesktopState> state_;
};

class RecordingCallTo final : public CallToManager {
public:
    explicit RecordingCallTo(std::shared_ptr<DesktopState> state) : state_(std::move(state)) {}
    bool IsRegistered() override { return state_->handlingLinks; }
    void Register(bool on) override {
        if (state_->failing) throw AutoStartException("xdg-mime failed");
        state_->handlingLinks = on;
        state_->linkHandlingSets.push_back(on);
    }
    std::int32_t ShowAssociationUI(const std::wstring&) override { return 0; }

private:
    std::shared_ptr<DesktopState> state_;
};

// Escapes element text in one pass, so the ampersand of an inserted entity is not escaped again:
// A&B becomes A&amp;B.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string Provisioning::Document() const {
    std::string features;
    for (const std::string& name : this->features)
        features += "<feature><name>" + name + "</name><enabled>true</enabled></feature>";
    return "<user-info><user-settings><display-name>" + Escape(displayName) +
           "</display-name><user-id>" + Escape(userId) + "</user-id><features>" + features +
           "</features></user-settings><sip-server-settings><domain>" + Escape(domain) +
           "</domain></sip-server-settings><configuration-settings><attendant-view enabled=\"" +
           (attendantView ? "true" : "false") + "\"/><kolvex-url>" + Escape(kolvexUrl) +
           "</kolvex-url></configuration-settings></user-info>";
}

OptionsFixture::OptionsFixture() {
    FreshStore();
    services.remoteSettings = [this] { return remote; };
    services.applicationName = L"Dialcraft";
    services.makeAutoStart = [this] { return std::make_unique<RecordingAutoStart>(desktop); };
    services.makeCallTo = [this] { return std::make_unique<RecordingCallTo>(desktop); };
    services.makeContactSearch = [this] {
        return std::make_unique<mdl::ContactSearch>(
            std::make_unique<testsupport::ScriptedContactStore>(contacts));
    };
}

OptionsFixture::~OptionsFixture() = default;

void OptionsFixture::SetUp() {
    guitest::GuiEnvironment::Get();
    mainWindow = new wxFrame(nullptr, wxID_ANY, "Dialcraft", wxPoint(20, 20), wxSize(320, 500));
    mainWindow->Show();
    guitest::WaitShown(mainWindow);
}

void OptionsFixture::TearDown() {
    // Destroy merely queues a top-level window for deletion, so the list keeps its entries during
    // the loop; the pump below lets the event loop delete them.
    for (wxWindow* window : wxTopLevelWindows) window->Destroy();
    guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    EXPECT_EQ(gui::PreferenceDialog::GetOpen(), nullptr);
}

void OptionsFixture::FreshStore() {
    // Counting up first gives a new folder per call, the first named 1, so an earlier store's
    // files are not read again.
    const std::filesystem::path folder = dir.Path() / std::to_string(++stores);
    store = testsupport::OpenSettingsStore(folder);
    // services holds a plain pointer, so it has to follow each replacement of store; replace the
    // store while no dialog is open.
    services.settings = store.get();
}

void OptionsFixture::Seed(const std::map<std::wstring, std::wstring>& values) {
    for (const auto& [key, value] : values) store->SetValue(key, value);
}

void OptionsFixture::Provision(const Provisioning& provisioning) {
    // Replaces the pointer, not the object: a holder of the earlier configuration keeps it, and
    // the next remoteSettings call returns the new one.
    remote = std::make_shared<mdl::RemoteSettings>(provisioning.Document());
}

gui::PreferenceDialog* OptionsFixture::Open() {
    gui::PreferenceDialog::OpenOrRaise(mainWindow, services);
    gui::PreferenceDialog* dialog = gui::PreferenceDialog::GetOpen();
    guitest::WaitShown(dialog);
    return dialog;
}

void OptionsFixture::PressOk() {
    wxWindow* dialog = gui::PreferenceDialog::GetOpen();
    wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
    press.SetEventObject(dialog->FindWindow(wxID_OK));
    dialog->GetEventHandler()->ProcessEvent(press);
    WaitClosed();
}

void OptionsFixture::PressCancel() {
    wxWindow* dialog = gui::PreferenceDialog::GetOpen();
    wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
    press.SetEventObject(dialog->FindWindow(wxID_CANCEL));
    dialog->GetEventHandler()->ProcessEvent(press);
    WaitClosed();
}

void OptionsFixture::WaitClosed() {
    ASSERT_TRUE(guitest::PumpUntil([] {
        // Looks for the dialog object itself, since a closed window stays in this list until its
        // deferred deletion.
        for (wxWindow* window : wxTopLevelWindows)
            if (dynamic_cast<gui::PreferenceDialog*>(window) != nullptr) return false;
        return true;
    }));
    EXPECT_EQ(gui::PreferenceDialog::GetOpen(), nullptr);
}

void OptionsFixture::Toggle(gui::ICheckBox* box) {
    wxCheckBox* check = nullptr;
    for (wxWindow* child : box->GetChildren())
        if ((check = dynamic_cast<wxCheckBox*>(child)) != nullptr) break;
    ASSERT_NE(check, nullptr);
    const bool before = box->GetValue();
    // Nine pixels from the left at half height hits the indicator, not the label: a box 20 pixels
    // high is clicked at (9, 10).
    ASSERT_TRUE(guitest::Click(check, wxPoint(9, check->GetSize().y / 2)));
    ASSERT_TRUE(guitest::PumpUntil([box, before] { return box->GetValue() != before; }));
    guitest::Settle();
}

std::wstring OptionsFixture::Stored(const std::wstring& key) const {
    // The marker tells an absent key from one stored with an empty value.
    return store->GetString(key, L"<missing>");
}

int OptionsFixture::Notices(const wxString& caption) const {
    int count = 0;
    for (wxWindow* window : wxTopLevelWindows) {
        auto* top = dynamic_cast<wxTopLevelWindow*>(window);
        // Windows already queued for deletion are still listed and must not count.
        if (top != nullptr && !top->IsBeingDeleted() && top->GetTitle() == caption) ++count;
    }
    return count;
}

void OptionsFixture::Shoot(const std::string& name) {
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
}

bool OptionsFixture::ShowsText(wxWindow* top, const wxString& text) {
    for (wxWindow* child : top->GetChildren()) {
        // Checks the labels below top, not top's own; a sentence broken over two lines is still
        // found.
        wxString label = child->GetLabel();
        label.Replace("\n", " ");
        if (label.Find(text) != wxNOT_FOUND || ShowsText(child, text)) return true;
    }
    return false;
}

std::optional<std::wstring> ValueOf(const gui::SettingsPairs& pairs, const std::wstring& key) {
    for (const auto& [name, value] : pairs)
        if (name == key) return value;
    return std::nullopt;
}

}  // namespace optionstest
