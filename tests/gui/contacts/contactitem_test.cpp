// The expandable contact entry under Xvfb, hosted in a test frame as the chat window will host
// it: its line follows a colleague's presence documents and the provisioned activities, its
// details appear with the contact's record, and its buttons call and write. Writes
// contact-entry-open.png.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/datetime.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "calls/icallmanager.h"
#include "contacts/contactinfocontrol.h"
#include "contacts/contactitem.h"
#include "engine/core/contact.h"
#include "engine/core/contactinfo.h"
#include "engine/core/remoteid.h"
#include "engine/core/settingschangeset.h"
#include "engine/remotesettings/remotesettings.h"
#include "engine/settings/settingsmanager.h"
#include "kit/frametest.h"
#include "kit/recordingcallmanager.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/bodies/pidfcontents.h"
#include "sip_manager/bodies/pidfdata.h"
#include "sip_manager/bodies/pidftuple.h"
#include "sip_manager/ua/presentity.h"
#include "support/fixedremotesettingsmanager.h"
#include "support/settingsstorefolder.h"
#include "support/tempdir.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/statictextex.h"

namespace {

using namespace std::chrono_literals;
using gui::ContactItem;
using guitest::Pump;

constexpr const char* kActivities =
    "<user-info><user-settings><activities>"
    "<activity id=\"available\" default=\"true\" available=\"1\">Available</activity>"
    "<activity id=\"busy\" available=\"0\">In a meeting</activity>"
    "</activities></user-settings>"
    "<sip-server-settings><domain>lab.test</domain></sip-server-settings></user-info>";

// A colleague whose record the server sends later, as a card arrives.
class Colleague final : public mdl::Contact {
public:
    explicit Colleague(std::shared_ptr<mdl::Presentity> presentity)
        : Contact(nullptr, mdl::RemoteId(sip::NameAddr("<sip:bob@lab.test>"), false)),
          presentity_(std::move(presentity)) {}
    std::shared_ptr<mdl::Presentity> GetPresentity() override { return presentity_; }
    // Counts each request, whatever the level, so a test can prove that none was made. Returns
    // null until Arrive has run; the record stays owned by record_, so callers must not delete it.
    mdl::ContactInfo* GetContactInfo(ContactInfoLevel) override {
        ++asked;
        return record_.get();
    }
    // Fills the whole record before FireChanged, so that a listener asking for it during the
    // notification finds every field set.
    void Arrive() {
        record_ = std::make_shared<mdl::ContactInfo>();
        record_->fullName = L"Bob Baker";
        record_->workNumbers = {{L"+41 44 555 01 01", L""}};
        record_->email = L"bob@example.com";
        record_->company = L"Acme Lifts";
        FireChanged();
    }
    int asked = 0;

private:
    std::shared_ptr<mdl::Presentity> presentity_;
    std::shared_ptr<mdl::ContactInfo> record_;
};

// One presence state, filled by position in the cases below. The end time is text rather than a
// date, so that a case can hold one that cannot be read.
struct Presence {
    std::wstring activity;
    std::wstring available;
    std::wstring until;
    std::wstring note;
    bool sms = false;
};

class ContactItemTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        settings = testsupport::OpenSettingsStore(dir.Path());
        provisioning.SetRemoteSettings(remote);
        // The details turn a number into an address on the provisioned domain.
        guitest::GuiEnvironment::Get().Services().remoteSettings = remote;
    }
    // The environment's services are not owned by the fixture, so the settings lent to them in
    // SetUp are withdrawn here; otherwise they would stay behind after the test.
    void TearDown() override {
        guitest::GuiEnvironment::Get().Services().remoteSettings.reset();
        FrameTest::TearDown();
    }
    // The entry gets plain pointers to fixture members and a callback that captures the fixture,
    // so it must not be used after them. With sms false, openSms stays empty, which is how the
    // entry learns that there is no SMS service.
    ContactItem* Make(bool sms = true) {
        ContactItem::Services services;
        services.settings = settings.get();
        services.calls = &calls;
        services.provisioning = &provisioning;
        if (sms)
            services.openSms = [this](std::shared_ptr<mdl::Contact> to) { smsTo.push_back(to); };
        item = new ContactItem(panel, wxID_ANY, services, bob,
                               {*wxBLACK, wxColour(138, 138, 138), wxColour(150, 150, 150)});
        ShowFrame();
        return item;
    }
    // Builds a complete new document each time, empty strings included, so nothing carries over
    // from the previous one. The SMS flag travels in a tuple, the other values in the document's
    // data. The document is local and ends with this call.
    void Publish(const Presence& presence) {
        mdl::PidfContents document;
        mdl::PidfData& data = *document.NewData();
        data.SetActivity(presence.activity);
        data.SetAvailable(presence.available);
        data.SetUntil(presence.until);
        data.SetNote(presence.note);
        mdl::PidfTuple tuple(L"t1");
        tuple.SetSms(presence.sms);
        document.AddTuple(L"t1", tuple);
        entity->SetDocument(&document);
    }
    void SetLanguage(const std::wstring& language) {
        mdl::SettingsChangeSet change(*settings, 0);
        change.SetString(L"/locale/language", language);
    }
    // Sends the button event straight to the handler, without the pointer, so it returns with the
    // handlers already run and works wherever the button is on screen.
    static void Press(wxWindow* button) {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    // Shifts local time to UTC before writing the literal Z: 15:30 in a zone two hours ahead
    // becomes 13:30:00Z.
    static std::string Iso(const wxDateTime& local) {
        return local.ToUTC().Format("%Y-%m-%dT%H:%M:%SZ").ToStdString();
    }

    // Declared before the settings store so that it is destroyed after it: the store's folder must
    // outlast the store.
    testsupport::TempDir dir;
    std::unique_ptr<mdl::SettingsManager> settings;
    std::shared_ptr<mdl::IRemoteSettings> remote =
        std::make_shared<mdl::RemoteSettings>(kActivities);
    testsupport::FixedRemoteSettingsManager provisioning;
    std::shared_ptr<mdl::Presentity> entity =
        std::make_shared<mdl::Presentity>(sip::Uri("sip:bob@lab.test"));
    // Needs entity, so it must stay declared after it.
    std::shared_ptr<Colleague> bob = std::make_shared<Colleague>(entity);
    guitest::RecordingCallManager calls;
    std::vector<std::shared_ptr<mdl::Contact>> smsTo;
    ContactItem* item = nullptr;
};

TEST_F(ContactItemTest, TheLineFollowsThePresenceDocuments) {
    // Three days ahead keeps the end on another day even when the test runs across midnight.
    const wxDateTime inThreeDays = wxDateTime::Now() + wxDateSpan::Days(3);
    struct Case {
        const char* name;
        Presence presence;
        std::string language;
        std::wstring text;  // the presence text, or its start when it ends with "*"
        std::wstring note;
        bool sms;
    };
    const std::wstring later = wxString::FromUTF8(Iso(inThreeDays)).ToStdWstring();
    // The cases run in order on one entry. The last one depends on this: "skiing" has no
    // provisioned name, so the text left by the busy case before it must remain while the note
    // still changes.
    const Case cases[] = {
        {"no presence", {}, "", L"", L"", false},
        {"available, with a note and SMS",
         {L"available", L"true", L"", L"Back at 3", true},
         "",
         L"Available",
         L"- Back at 3",
         true},
        {"busy on another day",
         {L"busy", L"", later, L"", false},
         "",
         L"In a meeting until *",
         L"",
         false},
        {"busy on another day in French",
         {L"busy", L"", later, L"", true},
         "fr",
         L"In a meeting until_fr *",
         L"",
         true},
        {"an end that does not read",
         {L"busy", L"", L"soon", L"", true},
         "",
         L"In a meeting",
         L"",
         true},
        {"an unknown activity keeps the text",
         {L"skiing", L"", L"", L"Alps", true},
         "",
         L"In a meeting",
         L"- Alps",
         true},
    };
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before publishing, so the text is made in the case's language; the empty string also
        // undoes the "fr" of an earlier case.
        SetLanguage(wxString::FromUTF8(c.language).ToStdWstring());
        Publish(c.presence);
        const std::wstring shown = item->GetPresenceText()->GetLabel().ToStdWstring();
        // A trailing "*" leaves the middle unchecked: for "In a meeting until *" the label must
        // start with "In a meeting until " and end with the hour and minute, whatever date stands
        // between.
        if (c.text.ends_with(L"*")) {
            EXPECT_TRUE(shown.starts_with(c.text.substr(0, c.text.size() - 1))) << shown;
            EXPECT_TRUE(shown.ends_with(inThreeDays.Format("%H:%M").ToStdWstring())) << shown;
        } else {
            EXPECT_EQ(shown, c.text);
        }
        EXPECT_EQ(item->GetNoteText()->GetLabel().ToStdWstring(), c.note);
        EXPECT_EQ(item->IsSmsShown(), c.sms);
    }
}

TEST_F(ContactItemTest, TheDetailsComeWithTheRecordAndAreMadeOnce) {
    Make();
    EXPECT_EQ(bob->asked, 0);  // nothing is fetched before the details are opened
    item->ShowDetails();
    EXPECT_TRUE(item->IsOpen());
    // Open, but the contact has returned no record yet, so there is nothing to build the details
    // from.
    EXPECT_EQ(item->GetDetailControl(), nullptr);
    EXPECT_EQ(item->GetArrow()->GetToolTipText(), "Hide contact details");
    // No events are pumped before the next check, so the details must be built within the change
    // notification itself.
    bob->Arrive();
    ASSERT_NE(item->GetDetailControl(), nullptr);
    gui::ContactInfoControl* details = item->GetDetailControl();
    EXPECT_TRUE(details->GetPanel()->IsShownOnScreen());
    Publish({L"busy", L"", L"", L"Back at 3", true});
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "contact-entry-open.png"));

    item->HideDetails();
    EXPECT_FALSE(details->GetPanel()->IsShownOnScreen());
    EXPECT_EQ(item->GetArrow()->GetToolTipText(), "Show contact details");
    ClickOn(item->GetArrow());
    EXPECT_TRUE(item->IsOpen());
    // The same pointer as before closing: reopening shows the existing control again.
    EXPECT_EQ(item->GetDetailControl(), details);
    EXPECT_TRUE(details->GetPanel()->IsShownOnScreen());

    // A number's label in the details calls that number.
    wxSizer* rows = details->GetPanel()->GetSizer()->GetItem(std::size_t{0})->GetSizer();
    // Follows the details' layout: panel sizer, its first item, then the grid, whose first cell is
    // the number's label. The cast is unchecked, so a layout change must be matched here. The
    // typed zero picks the index overload of GetItem, since a plain 0 could also mean a null
    // pointer.
    auto* grid = static_cast<wxFlexGridSizer*>(rows->GetItem(std::size_t{0})->GetSizer());
    ClickOn(grid->GetItem(std::size_t{0})->GetWindow());
    ASSERT_EQ(calls.called.size(), 1u);
    // The record holds "+41 44 555 01 01"; only its digits without spaces are looked for, leaving
    // the rest of the address open.
    EXPECT_NE(calls.called[0].find("41445550101"), std::string::npos) << calls.called[0];
}

TEST_F(ContactItemTest, ButtonsCallWriteAnSmsAndFollowTheAnswerPlace) {
    Make();
    // No record has arrived, so the tooltip names the address.
    EXPECT_EQ(item->GetCallButton()->GetToolTipText(), "Call bob@lab.test");
    Press(item->GetCallButton());
    ASSERT_EQ(calls.called.size(), 1u);
    EXPECT_NE(calls.called[0].find("bob@lab.test"), std::string::npos) << calls.called[0];

    Publish({L"available", L"true", L"", L"", true});
    Press(item->GetSmsButton());
    ASSERT_EQ(smsTo.size(), 1u);
    EXPECT_EQ(smsTo[0], bob);

    // Kept only for comparison. The settings change replaces the button, so anything that uses it
    // must ask GetCallButton again.
    wxBitmapButtonEx* before = item->GetCallButton();
    {
        mdl::SettingsChangeSet change(*settings, 0);
        change.SetString(L"/advanced-call-options/answer-place-type", L"mobile");
    }
    guitest::Settle();
    EXPECT_NE(item->GetCallButton(), before);
    EXPECT_EQ(item->GetCallButton()->GetToolTipText(), "Call Using Mobile Phone");
}

TEST_F(ContactItemTest, ANewConfigurationNamesAnActivityItDidNotKnow) {
    Make();
    Publish({L"skiing", L"", L"", L"", false});
    // Nothing was shown before, so an unknown activity leaves the text empty.
    EXPECT_EQ(item->GetPresenceText()->GetLabel(), "");
    provisioning.Update(std::make_shared<mdl::RemoteSettings>(
        "<user-info><user-settings><activities>"
        "<activity id=\"skiing\" available=\"0\">On the slopes</activity>"
        "</activities></user-settings></user-info>"));
    // No presence was published since the update: the entry must look up the activity it already
    // holds in the new configuration.
    EXPECT_EQ(item->GetPresenceText()->GetLabel(), "On the slopes");
}

TEST_F(ContactItemTest, ItsControlsOutliveAnEntryDestroyedAloneHarmlessly) {
    Make();
    // Both pointers are taken first, because item must not be used after Destroy.
    wxWindow* arrow = item->GetArrow();
    wxWindow* call = item->GetCallButton();
    item->Destroy();
    guitest::Settle();
    ClickOn(arrow);
    Press(call);
    // Neither the click nor the press may reach the destroyed entry's handlers, so no call is
    // recorded.
    EXPECT_TRUE(calls.called.empty());
}

TEST_F(ContactItemTest, WithoutTheSmsServiceTheButtonStaysHidden) {
    Make(false);
    // The colleague does accept SMS here, so only the absent service can keep the button hidden.
    Publish({L"available", L"true", L"", L"", true});
    EXPECT_FALSE(item->IsSmsShown());
}

}  // namespace
