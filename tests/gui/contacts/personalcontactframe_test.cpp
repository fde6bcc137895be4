// The personal contact editor under Xvfb over alice's account signed in to the lab: it reads,
// creates and updates her personal contacts on the lab's contact service, fills itself for a
// number from a stand-in of the mail client's add-in seeded with one person, and follows the
// account's ticket refreshes. Writes personal-contact-editor.png and
// personal-contact-invalid.png.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "contacts/personalcontactframe.h"
#include "contacts/personalcontactframemanager.h"
#include "contacts/personalcontactnumberlistitem.h"
#include "contacts/personalcontactnumberlistwindow.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/contactdocument.h"
#include "engine/contacts/contactsearch.h"
#include "engine/contacts/outlookcontactstore.h"
#include "engine/core/contact.h"
#include "engine/core/iphonelabel.h"
#include "engine/core/iphonelabelmanager.h"
#include "engine/core/remoteid.h"
#include "engine/remotesettings/phonelabelmanager.h"
#include "engine/rest/iuserticketmanager.h"
#include "headlessphone.h"
#include "kit/accessibletree.h"
#include "kit/frametest.h"
#include "platform/com/comobject.h"
#include "platform/com/inprocessobjecttable.h"
#include "platform/com/ioutlooklookup.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/taskallocator.h"
#include "platform/linux/glibeventloop.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using gui::PersonalContactFrame;
using guitest::Pump;
using guitest::PumpUntil;

// The add-in looks for the last seven digits of this number, and it hands the same number back
// both as the person's mobile and as their business fax, so one value drives both the lookup and
// the check for repeated rows.
constexpr const wchar_t* kSeededNumber = L"+41445550101";

// The mail client's add-in with one person in its contacts: a lookup that names the person's
// mobile number is answered with the person, any other with nobody, from a thread of its own as
// the add-in answers.
class SeededAddIn final : public com::ComObject<com::IOutlookLookup> {
public:
    // The id is stored in the caller's out parameter before the thread starts, so it is set before
    // any answer can be sent. The call itself returns at once, and the result comes later through
    // the callback, possibly before the caller has looked at the return value.
    com::HRESULT LookupContact(const wchar_t* query, std::uint32_t,
                               com::IOutlookLookupCallback* callback, wchar_t** guid) override {
        // Pre-increment makes the first id "lookup-1". A fresh id per call lets a caller match an
        // answer to the lookup that asked for it.
        const std::wstring id = L"lookup-" + std::to_wstring(++lookups_);
        *guid = com::AllocCoTaskMemString(id);
        // The lookup lets anything stand between the number's characters.
        std::wstring digits(query);
        // A query such as "%44%555%01%01%" shrinks to "445550101", so the plain substring search
        // below can find the digits.
        std::erase(digits, L'%');
        // Matching on the tail finds the person for both the international and the national form:
        // +41445550101 and 0445550101 both contain 5550101, while 5550102 does not match.
        const bool found = digits.find(L"5550101") != std::wstring::npos;
        // Everything the thread needs is captured by value, since the call may have returned
        // before the thread runs. The raw query pointer is left out for that reason; just the
        // finding made from it goes along.
        std::thread([answer = com::ComPtr<com::IOutlookLookupCallback>(callback), id, found] {
            // Must stay alive until the callback has returned: the record below holds pointers
            // into this object's strings, not copies.
            Person person;
            const com::OutlookContact record = person.Record();
            // When nobody matches, both numbers are 0 but the record still carries Dora's data, so
            // a receiver has to go by the numbers and not by the record.
            answer->LookupSuccess(id.c_str(), found ? 1 : 0, found ? 1 : 0, &record);
        }).detach();
        return com::S_OK;
    }
    // Accepts the request without stopping anything, so the answer to a cancelled lookup still
    // arrives.
    com::HRESULT CancelLookup(const wchar_t*) override { return com::S_OK; }

private:
    // The person's fields, handed over as the contract's record whose strings the caller owns.
    struct Person {
        // The mobile and the business fax are equal on purpose of the row check: the editor is
        // expected to drop the one and keep the other. The strings are not const because the
        // record needs writable pointers to them.
        std::wstring entryId = L"entry-1", fullName = L"Dora Decker", firstName = L"Dora",
                     lastName = L"Decker", company = L"Decker AG", department = L"Sales",
                     email2 = L"dora@decker.example", street = L"Seestrasse 1",
                     postalCode = L"8002", city = L"Zurich", country = L"Switzerland",
                     mobile = kSeededNumber, business = L"+41445550102", home = L"+41445550103",
                     businessFax = kSeededNumber;

        com::OutlookContact Record() {
            // Value initialisation leaves fields that are not filled in below at null or zero
            // instead of at random values.
            com::OutlookContact record{};
            record.EntryId = entryId.data();
            record.FullName = fullName.data();
            record.FirstName = firstName.data();
            record.LastName = lastName.data();
            record.CompanyName = company.data();
            record.Department = department.data();
            record.Email2Address = email2.data();
            record.MailingAddressStreet = street.data();
            record.MailingAddressPostalCode = postalCode.data();
            record.MailingAddressCity = city.data();
            record.MailingAddressCountry = country.data();
            record.MobileTelephoneNumber = mobile.data();
            record.BusinessTelephoneNumber = business.data();
            record.HomeTelephoneNumber = home.data();
            record.BusinessFaxNumber = businessFax.data();
            return record;
        }
    };

    std::atomic<int> lookups_{0};
};

// Signs alice in to the lab, offers the seeded add-in in an object table of the fixture's own and
// lends the GUI a label manager. Tests build a manager from ManagerServices() or a bare editor
// from NewEditor(), then drive it through Press() and the fields and read the outcome from the
// rows, the message and the server's journal.
class PersonalContactFrameTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // The cookie identifies this registration and is what TearDown needs to revoke it.
        table->Register(com::kOutlookLookupItemName, addIn.Get(), &cookie);
        std::string why;
        // A fatal failure here makes the test framework skip the test body but still run TearDown,
        // so TearDown has to cope with a setup that stopped at this point.
        ASSERT_TRUE(alice.SignIn(why)) << why;
        // The GUI environment is shared beyond this fixture, while the label manager is a member
        // of it; TearDown therefore resets the pointer before the member is destroyed.
        guitest::GuiEnvironment::Get().Services().phoneLabels = labels;
        ASSERT_GE(labels->GetLabels().size(), 3u);
    }
    void TearDown() override {
        // Destroy() on a top-level window queues it for deletion instead of deleting it on the
        // spot, so the window list can be walked while editors are being closed.
        for (wxWindow* window : wxTopLevelWindows) {
            if (dynamic_cast<PersonalContactFrame*>(window) != nullptr) window->Destroy();
        }
        guitest::GuiEnvironment::Get().Services().phoneLabels = nullptr;
        table->Revoke(cookie);
        FrameTest::TearDown();
    }

    // The callbacks capture this, so a manager built from them must not outlive the fixture. The
    // tests keep it as a local variable, which goes first.
    gui::PersonalContactFrameManager::Services ManagerServices() {
        return {
            .account = [this] { return &alice.Account(); },
            .makeLookup = [this]() -> std::unique_ptr<mdl::IContactLookup> {
                // Each call builds a new search with its own store. The registry file lies in the
                // temporary folder, and the 10 s limit is below the 15 s for which the tests wait
                // for a filled editor.
                return std::make_unique<mdl::ContactSearch>(
                    std::make_unique<mdl::OutlookContactStore>(mdl::OutlookContactStore::Options{
                        .applicationName = L"Dialcraft",
                        .registryFile = dir.Path() / "registry.json",
                        .lookupTimeLimit = 10s,
                        .objectTable = [table = table] { return table; }}));
            }};
    }
    // An editor for a new contact, made as the main window's "Add contact" makes it.
    PersonalContactFrame* NewEditor() {
        // The editor gets no contact to load and has no parent window. A plain new is right here
        // because a wxWidgets top-level window is deleted through Destroy(), and TearDown does
        // that for editors a test leaves open.
        auto* editor = new PersonalContactFrame(
            {alice.Account().GetContactManager(), &alice.Account().GetTicketManager(), {}}, nullptr,
            -1, nullptr, wxID_ANY, "Add contact");
        Show(editor);
        return editor;
    }
    void Show(PersonalContactFrame* editor) {
        editor->Show();
        guitest::WaitShown(editor);
    }
    std::vector<PersonalContactFrame*> Editors() const {
        std::vector<PersonalContactFrame*> editors;
        for (wxWindow* window : wxTopLevelWindows) {
            auto* editor = dynamic_cast<PersonalContactFrame*>(window);
            // Editors already being deleted are left out, so a count of zero means that none is
            // left to work with, even if a window object still exists for a moment.
            if (editor != nullptr && !editor->IsBeingDeleted()) editors.push_back(editor);
        }
        return editors;
    }
    static std::vector<gui::PersonalContactNumberListItem*> Rows(PersonalContactFrame* editor) {
        std::vector<gui::PersonalContactNumberListItem*> rows;
        // The cast is unchecked and relies on the number list holding
        // PersonalContactNumberListItem rows and nothing else. The pointers returned are good only
        // until the rows are removed or the editor closes.
        for (gui::ListItem* item : editor->GetNumberList()->GetItems())
            rows.push_back(static_cast<gui::PersonalContactNumberListItem*>(item));
        return rows;
    }
    // "KEY number P" per row, P for the preferred one.
    static std::vector<std::wstring> RowTexts(PersonalContactFrame* editor) {
        std::vector<std::wstring> texts;
        for (auto* row : Rows(editor)) {
            // A row without a label reads "-" in its place. A preferred row gives, for example,
            // "WORK +41445550102 P", and one with an empty number keeps the space after its label.
            texts.push_back((row->GetPhoneLabel() ? row->GetPhoneLabel()->GetValue() : L"-") +
                            L" " + row->GetNumber() + (row->IsPreferred() ? L" P" : L""));
        }
        return texts;
    }
    static void Press(PersonalContactFrame* editor, int id) {
        // The assertion leaves just this helper, not the test that called it; the missing button
        // is still reported as a failure.
        auto* button = wxDynamicCast(editor->FindWindow(id), wxButton);
        ASSERT_NE(button, nullptr);
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        // The event is handled before this returns, without a mouse or the event loop. It also
        // bypasses the button's enabled state, so tests that care about a blocked button ask
        // IsEnabled() themselves. Work the handler starts on the server still needs pumping.
        button->GetEventHandler()->ProcessEvent(event);
    }
    static std::wstring Text(PersonalContactFrame* editor, int id) {
        return editor->GetField(id)->GetValue().ToStdWstring();
    }
    void Shot(const std::string& name) {
        // Without this wait the picture could be taken before the latest changes are drawn.
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }
    // A contact of the server's list as the rows hand it over: known by its address.
    std::shared_ptr<mdl::Contact> ServerContact(const std::string& user) {
        // For "carol" this builds sip:carol@ followed by the lab's domain. Every call returns a
        // new Contact object, so a manager that recognises the contact again can do so only by its
        // id, not by its pointer.
        sip::Uri uri;
        uri.scheme() = "sip";
        uri.user() = user;
        uri.host() = lab.Domain();
        return std::make_shared<mdl::Contact>(alice.Account().GetContactServices(),
                                              mdl::RemoteId(sip::NameAddr(uri), false));
    }
    std::vector<testsupport::LabServerProcess::JournalEntry> Journal() const {
        // The prefix keeps requests for other things, such as tickets, out of the counts. Entries
        // pile up over a test until ClearJournal() is called.
        return lab.JournalEntriesUnder("/api/personal_contacts/user/");
    }

    // Declaration order matters for these four: alice takes the loop, the lab and the registrar by
    // reference, so they are built before her and destroyed after her.
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, e2e::HeadlessPhone::Options{}};
    com::ComPtr<SeededAddIn> addIn{new SeededAddIn};
    // Shared because the option lambda in ManagerServices() keeps its own copy of the pointer,
    // which gives the stores the very table that SetUp registered the add-in in.
    std::shared_ptr<com::InProcessObjectTable> table =
        std::make_shared<com::InProcessObjectTable>();
    std::uint32_t cookie = 0;
    testsupport::TempDir dir;
    // The built-in labels, as an account has them before the server named its own.
    testsupport::MemorySettingsManager labelSettings;
    // Declared after labelSettings, which it is constructed from and which must exist first.
    mdl::labels::PhoneLabelManager labelManager{labelSettings, {}, {}, nullptr};
    mdl::labels::IPhoneLabelManager* labels = &labelManager;
};

TEST_F(PersonalContactFrameTest, ForANumberTheLocalRecordFillsTheEditorWithoutRepeatingTheNumber) {
    gui::PersonalContactFrameManager manager(ManagerServices());
    std::vector<std::wstring> saved;
    // The second argument is the status to preselect, checked below as selection 1. The callback
    // collects the first name of the saved document, so the size of the vector also tells how
    // often a save was reported.
    const auto connection = manager.AddContactForAddress(
        kSeededNumber, 1, [&](auto document) { saved.push_back(document->firstname); });
    EXPECT_TRUE(connection.connected());
    ASSERT_EQ(Editors().size(), 1u);
    PersonalContactFrame* editor = Editors().front();
    guitest::WaitShown(editor);
    EXPECT_EQ(editor->GetTitle(), "Add contact");
    // The answer comes from the add-in's thread and reaches the fields only while events are
    // pumped. A fatal check is used since the comparisons below mean nothing on an unfilled
    // editor.
    ASSERT_TRUE(PumpUntil(
        [&] { return Text(editor, PersonalContactFrame::kFirstNameId) == L"Dora"; }, 15s));
    EXPECT_EQ(Text(editor, PersonalContactFrame::kLastNameId), L"Decker");
    EXPECT_EQ(Text(editor, PersonalContactFrame::kOrganisationId), L"Decker AG");
    EXPECT_EQ(Text(editor, PersonalContactFrame::kDepartmentId), L"Sales");
    EXPECT_EQ(Text(editor, PersonalContactFrame::kEmailId), L"dora@decker.example");
    EXPECT_EQ(Text(editor, PersonalContactFrame::kCityId), L"Zurich");
    const std::wstring first = labels->GetLabels().front()->GetValue();
    // The mobile number is the editor's own first row; the fax is kept though equal.
    EXPECT_EQ(RowTexts(editor),
              (std::vector<std::wstring>{first + L" " + kSeededNumber + L" P", L"WORK +41445550102",
                                         L"HOME +41445550103",
                                         L"WORK_FAX " + std::wstring(kSeededNumber)}));
    EXPECT_EQ(editor->GetStatusChoice()->GetSelection(), 1);
    Shot("personal-contact-editor.png");

    // Asked again for the same number: the open editor comes forward, no second one.
    EXPECT_FALSE(manager.AddContactForAddress(kSeededNumber, 1, {}).connected());
    EXPECT_EQ(Editors().size(), 1u);

    // Drops what opening the editor may have logged, so the single entry expected below is the
    // request that saving made.
    lab.ClearJournal();
    Press(editor, PersonalContactFrame::kOkId);
    ASSERT_TRUE(PumpUntil([&] { return !saved.empty(); }, 15s));
    EXPECT_EQ(saved, std::vector<std::wstring>{L"Dora"});
    ASSERT_TRUE(PumpUntil([&] { return Editors().empty(); }, 10s));
    // Once closed, the editor must be forgotten by the manager; a stale entry would hand out a
    // pointer to a dead window.
    EXPECT_EQ(
        manager.FindFrame(mdl::RemoteId(sip::NameAddr("sip:+41445550101@" + lab.Domain()), false)),
        nullptr);
    const auto journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].method, "POST");
    EXPECT_NE(journal[0].body.find("<firstname>Dora</firstname>"), std::string::npos);
    // CONTACT is what the status choice's selection 1 turns into in the stored document.
    EXPECT_NE(journal[0].body.find("<contactStatus>CONTACT</contactStatus>"), std::string::npos);
}

// A screen reader reads the status choice and each field with the label beside it, each number
// row's controls by their tooltips, and reads each control focused as the focus goes to it.
TEST_F(PersonalContactFrameTest, AScreenReaderReadsEachControlByNameAndTheFocusedOneFocused) {
    gui::PersonalContactFrameManager manager(ManagerServices());
    manager.AddContactForAddress(kSeededNumber, 1, {});
    ASSERT_EQ(Editors().size(), 1u);
    PersonalContactFrame* editor = Editors().front();
    guitest::WaitShown(editor);
    // The rows appear only after the lookup's answer. Reading the controls earlier would pass over
    // the rows that are still to come.
    ASSERT_TRUE(PumpUntil([&] { return Rows(editor).size() == 4; }, 15s));
    guitest::ExpectNamedAndFocusRead(*editor, "Add contact");
    Shot("personal-contact-screen-reader.png");
}

TEST_F(PersonalContactFrameTest, TheEditorOpensOverTheMainWindowWithItsButtonsInReach) {
    ShowFrame();
    PersonalContactFrame* editor = NewEditor();
    const wxRect main = frame->GetScreenRect();
    const wxRect placed = editor->GetScreenRect();
    // Compares the horizontal centres only. The tolerance of 2 pixels absorbs the rounding of the
    // two integer halvings.
    EXPECT_NEAR(placed.x + placed.width / 2, main.x + main.width / 2, 2);
    EXPECT_TRUE(guitest::Reachable(editor));
    for (int id : {PersonalContactFrame::kOkId, PersonalContactFrame::kCancelId})
        EXPECT_TRUE(guitest::Reachable(editor->FindWindow(id))) << id;
    // Below the form, on a small screen scrolled to when it takes the keyboard.
    editor->GetAddNumberButton()->SetFocus();
    EXPECT_TRUE(PumpUntil(
        [&] { return static_cast<bool>(guitest::Reachable(editor->GetAddNumberButton())); }));
    Shot("personal-contact-fitted.png");
}

// Runs two rounds on one address. The first finds nothing stored and has to create the contact,
// the second finds the result of the first and has to update it.
TEST_F(PersonalContactFrameTest, AnAddressNotStoredIsCreatedThenTheStoredOneIsUpdated) {
    gui::PersonalContactFrameManager manager(ManagerServices());
    manager.EditContact(ServerContact("carol"));
    ASSERT_EQ(Editors().size(), 1u);
    PersonalContactFrame* editor = Editors().front();
    EXPECT_EQ(editor->GetAddress(),
              L"carol@" + std::wstring(lab.Domain().begin(), lab.Domain().end()));
    EXPECT_EQ(editor->GetTitle(), "Edit contact");
    // Nothing stored yet: an empty editor to fill in, not a failure.
    ASSERT_TRUE(PumpUntil([&] { return !Journal().empty(); }, 10s));
    // The journal shows that the request reached the server, not that the editor has dealt with
    // the reply. The pause gives a wrong error message time to appear before its absence is
    // checked.
    Pump(500ms);
    EXPECT_EQ(editor->GetMessage(), wxString());
    EXPECT_TRUE(editor->GetOkButton()->IsEnabled());
    editor->GetField(PersonalContactFrame::kFirstNameId)->SetValue("Carol");
    Press(editor, PersonalContactFrame::kAddNumberId);
    // Typed with spaces on purpose of the second round, which expects the stored form 0445550103:
    // the check run on OK strips them before the number is sent.
    Rows(editor).front()->GetNumberField()->SetValue("044 555 01 03");
    Press(editor, PersonalContactFrame::kOkId);
    ASSERT_TRUE(PumpUntil([&] { return Editors().empty(); }, 15s));

    manager.EditContact(ServerContact("carol"));
    ASSERT_EQ(Editors().size(), 1u);
    // The earlier pointer belongs to a closed window, so the new editor has to be fetched again.
    editor = Editors().front();
    ASSERT_TRUE(PumpUntil(
        [&] { return Text(editor, PersonalContactFrame::kFirstNameId) == L"Carol"; }, 15s));
    EXPECT_EQ(RowTexts(editor), std::vector<std::wstring>{labels->GetLabels().front()->GetValue() +
                                                          L" 0445550103 P"});
    editor->GetField(PersonalContactFrame::kDepartmentId)->SetValue("Finance");
    Press(editor, PersonalContactFrame::kOkId);
    ASSERT_TRUE(PumpUntil([&] { return Editors().empty(); }, 15s));

    std::vector<std::string> methods;
    for (const auto& entry : Journal()) methods.push_back(entry.method);
    // The journal was not cleared, so it covers both rounds: two reads and a POST for the contact
    // not yet stored, then two reads and a PUT for the stored one.
    EXPECT_EQ(methods, (std::vector<std::string>{"GET", "GET", "POST", "GET", "GET", "PUT"}));
    const auto put = Journal().back();
    // The contact is addressed by user and domain, and the @ between them appears percent-encoded
    // as %40 in the path.
    EXPECT_NE(put.path.find("/carol%40"), std::string::npos) << put.path;
    EXPECT_NE(put.body.find("<department>Finance</department>"), std::string::npos);
    // The first name was not touched in this round, yet it must be in the body: the update carries
    // the unchanged fields along with the edited one.
    EXPECT_NE(put.body.find("<firstname>Carol</firstname>"), std::string::npos);
}

TEST_F(PersonalContactFrameTest, ValidationNamesTheFirstFaultAndStripsPassingNumbers) {
    struct Case {
        const char* name;
        const char* first;
        const char* email;
        const char* speedDial;
        std::vector<const char*> numbers;
        const char* message;  // "" when the check passes
        const char* shown;    // the first row's number afterwards
    };
    // The order of checks shows in the cases: a speed dial of 5 without numbers complains about
    // the numbers, while a name alone passes without any. " - " strips down to nothing and counts
    // as missing, whereas "ext" keeps its letters and counts as invalid. "(044) 555-01 01" loses
    // brackets, spaces and hyphen, but a leading plus stays.
    const Case cases[] = {
        {"no name", "", "", "", {}, "Missing First name or Last name", ""},
        {"capital in the e-mail",
         "Anna",
         "Anna@example.com",
         "",
         {},
         "Please enter a valid Email address",
         ""},
        {"speed dial without numbers",
         "Anna",
         "",
         "5",
         {},
         "Missing at least one phone number",
         ""},
        {"speed dial 0",
         "Anna",
         "",
         "0",
         {"0445550101"},
         "Speed dial must be between 1 and 10",
         "0445550101"},
        {"speed dial 11",
         "Anna",
         "",
         "11",
         {"0445550101"},
         "Speed dial must be between 1 and 10",
         "0445550101"},
        {"empty number",
         "Anna",
         "",
         "",
         {"0445550101", " - "},
         "Phone number is required",
         "0445550101"},
        {"not a number", "Anna", "", "", {"ext"}, "Phone number is not a valid number", "ext"},
        {"name only", "Anna", "", "", {}, "", ""},
        {"speed dial 10", "Anna", "anna@example.com", "10", {"(044) 555-01 01"}, "", "0445550101"},
        {"speed dial 1", "Anna", "", "1", {"+41 44 555 01 01"}, "", "+41445550101"},
    };
    PersonalContactFrame* editor = NewEditor();
    // One editor serves the whole table, so every field a case can set is written again, even when
    // empty; otherwise a value from the case before would decide the result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (!Rows(editor).empty()) editor->GetNumberList()->RemoveItem(Rows(editor).back());
        editor->GetField(PersonalContactFrame::kFirstNameId)->SetValue(c.first);
        editor->GetField(PersonalContactFrame::kEmailId)->SetValue(c.email);
        editor->GetField(PersonalContactFrame::kSpeedDialId)->SetValue(c.speedDial);
        for (const char* number : c.numbers) editor->AddNumber(wxString(number).ToStdWstring());
        const bool passes = *c.message == '\0';
        EXPECT_EQ(editor->Validate(), passes);
        // The message is compared only for failing cases, so nothing is claimed here about what a
        // passing check leaves on display.
        if (!passes) {
            EXPECT_EQ(editor->GetMessage(), wxString(c.message));
        }
        // Cases without numbers have no first row, and front() on the empty list would be
        // undefined.
        if (!c.numbers.empty()) {
            EXPECT_EQ(Rows(editor).front()->GetNumber(), wxString(c.shown).ToStdWstring());
        }
        if (std::string(c.name) == "speed dial 0") Shot("personal-contact-invalid.png");
    }
}

TEST_F(PersonalContactFrameTest, AddANumberWalksTheLabelsAndMarksOnlyTheFirst) {
    PersonalContactFrame* editor = NewEditor();
    const auto& all = labels->GetLabels();
    std::vector<std::wstring> expected;
    // Runs one press past the number of labels. With three labels the indices are 0, 1, 2 and
    // again 2, so the last label repeats instead of the walk starting over.
    for (std::size_t i = 0; i <= all.size(); ++i) {
        Press(editor, PersonalContactFrame::kAddNumberId);
        // The number is still empty, so the first row reads as its label, two spaces and P, and
        // the others end in a single space.
        expected.push_back(all[std::min(i, all.size() - 1)]->GetValue() + L" " +
                           (i == 0 ? L" P" : L""));
    }
    EXPECT_EQ(RowTexts(editor), expected);
}

TEST_F(PersonalContactFrameTest, FailuresKeepTheInputAndAFailedTicketRefreshBlocksUntilAGoodOne) {
    PersonalContactFrame* editor = NewEditor();
    editor->GetField(PersonalContactFrame::kFirstNameId)->SetValue("Anna");
    // The same ticket manager that NewEditor() handed to the editor, so a fetch started here is
    // one the editor hears about.
    mdl::IUserTicketManager& tickets = alice.Account().GetTicketManager();

    lab.ArmFault(R"({"path": "/tickets/", "method": "POST", "status": 500})");
    tickets.Fetch();
    ASSERT_TRUE(PumpUntil([&] { return !editor->GetOkButton()->IsEnabled(); }, 15s));
    EXPECT_EQ(editor->GetMessage(), "Failed to read additional configuration.");
    EXPECT_FALSE(editor->GetField(PersonalContactFrame::kFirstNameId)->IsEnabled());

    // Removes the armed fault, so that the next fetch succeeds and can unblock the editor.
    lab.Admin("DELETE", "/_admin/faults");
    tickets.Fetch();
    ASSERT_TRUE(PumpUntil([&] { return editor->GetOkButton()->IsEnabled(); }, 15s));
    EXPECT_EQ(editor->GetMessage(), wxString());
    EXPECT_EQ(Text(editor, PersonalContactFrame::kFirstNameId), L"Anna");

    // Limited to POST, the method that creates a contact, so the fault strikes at the save and not
    // at reads.
    lab.ArmFault(R"({"path": "/api/personal_contacts/", "method": "POST", "status": 500})");
    Press(editor, PersonalContactFrame::kOkId);
    // The message was just seen to be empty, so any text now comes from the failed save.
    ASSERT_TRUE(PumpUntil([&] { return !editor->GetMessage().empty(); }, 15s));
    EXPECT_EQ(editor->GetMessage(), "Failed to save contact information.");
    // Unlike a failed ticket refresh, a failed save leaves the button enabled, so the user can try
    // again with the input still there.
    EXPECT_TRUE(editor->GetOkButton()->IsEnabled());
    EXPECT_EQ(Text(editor, PersonalContactFrame::kFirstNameId), L"Anna");
    EXPECT_EQ(Editors().size(), 1u);
}

TEST_F(PersonalContactFrameTest, AFailedFirstReadBlocksTheEditor) {
    // A 500 on the read is a real failure and blocks the editor, in contrast to a contact that is
    // simply not stored yet, which opens an empty one.
    lab.ArmFault(R"({"path": "/api/personal_contacts/", "method": "GET", "status": 500})");
    gui::PersonalContactFrameManager manager(ManagerServices());
    manager.EditContact(ServerContact("bob"));
    ASSERT_EQ(Editors().size(), 1u);
    PersonalContactFrame* editor = Editors().front();
    ASSERT_TRUE(PumpUntil([&] { return !editor->GetMessage().empty(); }, 15s));
    EXPECT_EQ(editor->GetMessage(), "Failed to read contact information.");
    EXPECT_FALSE(editor->GetOkButton()->IsEnabled());
    EXPECT_TRUE(editor->FindWindow(PersonalContactFrame::kCancelId)->IsEnabled());
    // One editor per contact, until it closes.
    manager.EditContact(ServerContact("bob"));
    EXPECT_EQ(Editors().size(), 1u);
    Press(editor, PersonalContactFrame::kCancelId);
    ASSERT_TRUE(PumpUntil([&] { return Editors().empty(); }, 10s));
    // The fault is still armed, but the editor opens before its read fails, so this checks only
    // that closing made room for a new one.
    manager.EditContact(ServerContact("bob"));
    EXPECT_EQ(Editors().size(), 1u);
}

TEST_F(PersonalContactFrameTest, EscapeClosesTheEditorAsCancelDoes) {
    PersonalContactFrame* editor = NewEditor();
    wxWindow* field = editor->GetField(PersonalContactFrame::kFirstNameId);
    field->SetFocus();
    // The key goes to a focused text field, so the editor must catch Escape even when a child
    // control has the keyboard.
    ASSERT_TRUE(guitest::PressKey(field, WXK_ESCAPE));
    EXPECT_TRUE(PumpUntil([&] { return Editors().empty(); }));
    // The journal also logs reads, so an empty one shows that an editor opened without a contact
    // asks the server for none.
    EXPECT_TRUE(Journal().empty()) << "nothing is stored";
}

}  // namespace
