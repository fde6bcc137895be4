/*
 * Checks how a contact record is turned into rows of labels and values, and what clicking those
 * rows asks for. The fixture supplies the settings and phone labels the control looks up, builds a
 * control over one sample record and finds its cells by walking the sizers. Most tests compare the
 * grid's texts with the row lists kept here, which depend on the sample record and the
 * configuration: a change to one needs a change to the others. In the grid, row r has its label at
 * index 2r and its value at 2r + 1, and the click and colour tests count on that.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <wx/panel.h>
#include <wx/sizer.h>

#include "contacts/contactinfocontrol.h"
#include "engine/core/contactinfo.h"
#include "engine/remotesettings/phonelabelmanager.h"
#include "engine/remotesettings/remotesettings.h"
#include "kit/frametest.h"
#include "sipstack/message/nameaddr.h"
#include "support/memorysettingsmanager.h"
#include "toolkit/linkbutton.h"
#include "toolkit/pairedtextctrlheader.h"
#include "toolkit/statictextex.h"

namespace {

using gui::ContactInfoControl;
using guitest::FrameTest;
using guitest::PumpUntil;
using Rows = std::vector<std::pair<std::wstring, std::wstring>>;

// The account's configuration: the SIP domain numbers are called on, and the name of one
// custom field.
constexpr const char* kConfiguration =
    "<user-info><user-settings><user-id>alice</user-id><fields><field><id>orlisk:field3</id>"
    "<label>Cost centre</label></field></fields></user-settings><sip-server-settings>"
    "<domain>lab.test</domain></sip-server-settings></user-info>";

// One person with something of every kind: a known, a missing and an unknown phone-label id, an
// empty number, three fax kinds, custom fields with a provisioned name, a numbered key, a plain
// word and an empty key, and an address without post office box.
mdl::ContactInfo AnnaRecord() {
    mdl::ContactInfo record;
    record.fullName = L"Anna Keller";
    // Each entry is a number and a label id. WORK resolves to "Work"; the empty and the unknown id
    // below fall back to the plain names "home" and "mobile". The entry with an empty number gives
    // no row at all.
    record.workNumbers = {{L"+41 44 555 01 01", L"WORK"}};
    record.homeNumbers = {{L"+41 44 555 02 02", L""}};
    record.mobileNumbers = {{L"079 555 03 03", L"RETIRED_LABEL"}};
    record.otherNumbers = {{L"", L""}};
    record.email = L"anna.keller@example.com";
    record.workFaxNumbers = {{L"044 555 09 09", L""}};
    record.otherFaxNumbers = {{L"044 555 08 08", L"HOME_FAX"}};
    record.company = L"Acme Lifts";
    record.department = L"Sales";
    // The first key gets its name from the configuration, "Cost centre"; field12 is shown as
    // "field 12" and badge as it stands. The entry with an empty key must not appear in any mode.
    record.fields = {{L"orlisk:field3", L"", L"A-17"},
                     {L"field12", L"", L"night shift"},
                     {L"badge", L"", L"B7"},
                     {L"", L"", L"never shown"}};
    record.street = L"Main Street 1";
    record.country = L"Switzerland";
    return record;
}

// Builds the match data for one field. Ranges go in unchecked, so a test can pass one that ends
// before it starts.
mdl::PidfField Matched(std::vector<std::pair<int, int>> ranges) {
    mdl::PidfField field;
    for (const auto& [from, to] : ranges) field.AddRange(from, to);
    return field;
}

class ContactInfoControlTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // The services exist outside the fixture, so they are filled after the base class is
        // ready. They get a bare pointer to `labels`, which dies with the fixture; TearDown has to
        // clear it.
        auto& services = guitest::GuiEnvironment::Get().Services();
        services.remoteSettings = std::make_shared<mdl::RemoteSettings>(kConfiguration);
        services.phoneLabels = &labels;
    }
    void TearDown() override {
        auto& services = guitest::GuiEnvironment::Get().Services();
        services.remoteSettings.reset();
        services.phoneLabels = nullptr;
        FrameTest::TearDown();
    }

    // The control gets the address of the fixture's `record`, so a test may replace the record
    // before this call or change it afterwards and have the control see the change. Null `fields`
    // means no match map, which differs from passing an empty one.
    std::shared_ptr<ContactInfoControl> Make(int mode, const ContactInfoControl::Fields* fields,
                                             bool clickable = true) {
        auto control = std::make_shared<ContactInfoControl>(panel, sizer, &record, clickable, mode,
                                                            *wxBLUE, *wxBLACK, fields, true, true);
        panel->Layout();
        return control;
    }

    static wxFlexGridSizer* Grid(const ContactInfoControl& control) {
        wxSizer* outer = control.GetPanel()->GetSizer();
        // Follows the control's own nesting: the panel's sizer, its first row, and the grid as
        // that row's first item. The cast is unchecked, so a change to that layout breaks every
        // test using it, and a control without a panel must not be passed. A plain 0 would be
        // ambiguous between GetItem's index and pointer overloads, hence std::size_t{0}.
        wxSizer* row = outer->GetItem(std::size_t{0})->GetSizer();
        return static_cast<wxFlexGridSizer*>(row->GetItem(std::size_t{0})->GetSizer());
    }
    static wxWindow* Cell(const ContactInfoControl& control, std::size_t index) {
        return Grid(control)->GetItem(index)->GetWindow();
    }
    // The grid as (label, value) texts; the label half of a number keeps its leading spaces
    // out.
    static Rows RowsOf(const ContactInfoControl& control) {
        Rows rows;
        wxFlexGridSizer* grid = Grid(control);
        for (std::size_t i = 0; i + 1 < grid->GetItemCount(); i += 2) {
            wxString label = grid->GetItem(i)->GetWindow()->GetLabel();
            // Trim(false) strips the left side only, so spaces at the end of a label would still
            // show up as a difference.
            rows.emplace_back(label.Trim(false).ToStdWstring(),
                              grid->GetItem(i + 1)->GetWindow()->GetLabel().ToStdWstring());
        }
        return rows;
    }
    wxStaticTextEx* ValueShowing(const ContactInfoControl& control, const std::wstring& text) {
        wxFlexGridSizer* grid = Grid(control);
        for (std::size_t i = 1; i < grid->GetItemCount(); i += 2) {
            // Looks at the value cells only and returns the first match. A value may be another
            // kind of control, such as the role row's link, so the cast is checked and such cells
            // are passed over.
            auto* value = dynamic_cast<wxStaticTextEx*>(grid->GetItem(i)->GetWindow());
            if (value != nullptr && value->GetLabel() == text) return value;
        }
        return nullptr;
    }

    mdl::ContactInfo record = AnnaRecord();
    testsupport::MemorySettingsManager settings;
    // Declared after `settings`, which it is built from, so that it is also destroyed first.
    mdl::labels::PhoneLabelManager labels{settings, {}, {}, nullptr};
};

const Rows kNumbersAndEmail = {{L"Work", L"+41 44 555 01 01"},
                               {L"home", L"+41 44 555 02 02"},
                               {L"mobile", L"079 555 03 03"},
                               {L"email", L"anna.keller@example.com"}};
const Rows kFaxes = {{L"business fax", L"044 555 09 09"}, {L"Home fax", L"044 555 08 08"}};
// The country's label is empty because it continues the address above it. The street row carries
// the word "address" only as the first address part shown.
const Rows kOrganisation = {{L"company", L"Acme Lifts"}, {L"department", L"Sales"},
                            {L"Cost centre", L"A-17"},   {L"field 12", L"night shift"},
                            {L"badge", L"B7"},           {L"address", L"Main Street 1"},
                            {L"", L"Switzerland"}};

Rows Join(std::initializer_list<Rows> parts) {
    Rows all;
    for (const Rows& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct ModeCase {
    const char* name;
    int mode;
    // Kept optional to tell "no map", passed on as a null pointer, from a map with nothing in it.
    std::optional<ContactInfoControl::Fields> fields;
    Rows rows;
};

TEST_F(ContactInfoControlTest, EachModeShowsItsRowsInOrderWithTheirLabels) {
    // The country matches without the street, so its row takes the "address" label that the street
    // has otherwise. The full name is matched too but gives no row. In summary mode the same map
    // leaves the choice of rows alone.
    const ContactInfoControl::Fields matched = {
        {L"vCard:Orgunit", Matched({{0, 2}})},
        {L"orlisk:badge", Matched({{0, 0}})},
        {L"vCard:Country", Matched({{0, 5}})},
        {L"vCard:FN", Matched({{0, 3}})},
    };
    const ModeCase cases[] = {
        {"matched fields only",
         ContactInfoControl::MatchedFields,
         matched,
         {{L"department", L"Sales"}, {L"badge", L"B7"}, {L"address", L"Switzerland"}}},
        {"matched fields without a map", ContactInfoControl::MatchedFields, std::nullopt, {}},
        {"matched fields with an empty map",
         ContactInfoControl::MatchedFields,
         ContactInfoControl::Fields{},
         {}},
        {"summary", ContactInfoControl::Summary, matched, Join({kNumbersAndEmail, kOrganisation})},
        {"full", ContactInfoControl::Full, std::nullopt,
         Join({kNumbersAndEmail, kFaxes, kOrganisation})},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer leads into `cases`, which outlives the control made in this round.
        const auto control = Make(c.mode, c.fields ? &*c.fields : nullptr);
        ASSERT_NE(control->GetPanel(), nullptr);
        EXPECT_EQ(control->GetMode(), c.mode);
        EXPECT_EQ(RowsOf(*control), c.rows);
        // Takes the old rows out of the shared parent before the next case builds its own.
        control->GetPanel()->Destroy();
    }
    ShowFrame();
}

// A null record is allowed: no panel is made, the caller's sizer stays empty, and AddRoleRow
// answers null instead of touching a grid that isn't there.
TEST_F(ContactInfoControlTest, NoRecordBuildsNothing) {
    const auto control = std::make_shared<ContactInfoControl>(
        panel, sizer, nullptr, ContactInfoControl::Full, *wxBLUE, *wxBLACK, nullptr, true, true);
    EXPECT_EQ(control->GetPanel(), nullptr);
    EXPECT_EQ(sizer->GetItemCount(), 0u);
    EXPECT_EQ(control->AddRoleRow(), nullptr);
}

struct HighlightCase {
    const char* name;
    int mode;
    std::vector<std::pair<int, int>> expected;
};

TEST_F(ContactInfoControlTest, MatchedRangesAreMarkedOnTheirValues) {
    // The middle range ends before it starts and is skipped.
    const ContactInfoControl::Fields fields = {
        {L"vCard:Orgname", Matched({{0, 3}, {4, 2}, {5, 9}})}};
    // The same map goes to all three modes; full mode shows the company but must ignore its
    // ranges.
    const HighlightCase cases[] = {
        {"matched fields", ContactInfoControl::MatchedFields, {{0, 3}, {5, 9}}},
        {"summary", ContactInfoControl::Summary, {{0, 3}, {5, 9}}},
        {"full never highlights", ContactInfoControl::Full, {}},
    };
    for (const HighlightCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto control = Make(c.mode, &fields);
        wxStaticTextEx* company = ValueShowing(*control, L"Acme Lifts");
        ASSERT_NE(company, nullptr);
        EXPECT_EQ(company->GetHighlights(), c.expected);
        control->GetPanel()->Destroy();
    }
}

// Takes one control through three rebuilds with another record and without passing the map again.
// What has to survive is the map from the first build and the connected call handler.
TEST_F(ContactInfoControlTest, ResetReplacesTheRowsAndKeepsTheMapInFullMode) {
    const ContactInfoControl::Fields fields = {{L"vCard:Orgname", Matched({{0, 3}})}};
    const auto control = Make(ContactInfoControl::Summary, &fields);
    int calls = 0;
    const auto connection = control->ConnectCallRequested([&](const sip::NameAddr&) { ++calls; });
    mdl::ContactInfo other;
    other.company = L"Acme Lifts";
    other.mobileNumbers = {{L"079 555 77 77", L""}};
    // Full mode and no map: the stored map stays for a later summary.
    control->Reset(panel, sizer, &other, ContactInfoControl::Full, *wxBLUE, *wxBLACK, nullptr, true,
                   true);
    EXPECT_EQ(sizer->GetItemCount(), 1u);
    EXPECT_EQ(RowsOf(*control), (Rows{{L"mobile", L"079 555 77 77"}, {L"company", L"Acme Lifts"}}));
    // This row and its range can come only from the stored map: without one, this mode shows no
    // rows at all, as the mode test above expects.
    control->Reset(panel, sizer, &other, ContactInfoControl::MatchedFields, *wxBLUE, *wxBLACK,
                   nullptr, true, true);
    EXPECT_EQ(RowsOf(*control), (Rows{{L"company", L"Acme Lifts"}}));
    EXPECT_EQ(ValueShowing(*control, L"Acme Lifts")->GetHighlights(),
              (std::vector<std::pair<int, int>>{{0, 3}}));
    control->Reset(panel, sizer, &other, ContactInfoControl::Full, *wxBLUE, *wxBLACK, nullptr, true,
                   true);
    panel->Layout();
    ShowFrame();
    // Cell 0 is the label of the mobile number, the first row now that the record has no work or
    // home number.
    ClickOn(Cell(*control, 0));
    EXPECT_EQ(calls, 1);  // the connection survived three rebuilds
}

// A record's numbers and address show as its owner stored them: their direction controls turn
// nothing round.
TEST_F(ContactInfoControlTest, NumbersAndAddressCannotTurnThemselvesRound) {
    const auto control = Make(ContactInfoControl::Full, nullptr);
    mdl::ContactInfo other;
    other.mobileNumbers = {{L"\u202E079 555 77 77", L""}};
    other.email = L"\u202Emoc.elpmaxe@anna";
    control->Reset(panel, sizer, &other, ContactInfoControl::Full, *wxBLUE, *wxBLACK, nullptr, true,
                   true);
    // Each U+202E is expected to be replaced by one U+200B, so the characters stay in the order in
    // which they were stored.
    EXPECT_EQ(RowsOf(*control),
              (Rows{{L"mobile", L"\u200B079 555 77 77"}, {L"email", L"\u200Bmoc.elpmaxe@anna"}}));
    panel->Layout();
    ShowFrame();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "contact-details-bidi.png"));
}

TEST_F(ContactInfoControlTest, TheRoleRowIsMadeOnceOnTopAndRemoved) {
    const auto control = Make(ContactInfoControl::Full, nullptr);
    const std::size_t cells = Grid(*control)->GetItemCount();
    // Adding the row twice must give the same link and only two more cells. As it goes on top, all
    // other rows move down by two cells while it is there; after the removal the old indexes hold
    // again.
    gui::LinkButton* link = control->AddRoleRow();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(control->AddRoleRow(), link);
    EXPECT_EQ(Grid(*control)->GetItemCount(), cells + 2);
    EXPECT_EQ(Cell(*control, 0)->GetLabel(), "role");
    EXPECT_EQ(Cell(*control, 1), link);
    control->RemoveRoleRow();
    EXPECT_EQ(Grid(*control)->GetItemCount(), cells);
    EXPECT_EQ(RowsOf(*control), Join({kNumbersAndEmail, kFaxes, kOrganisation}));
    EXPECT_NE(control->AddRoleRow(), nullptr);  // a removed row can be made again
}

TEST_F(ContactInfoControlTest, RowsBackgroundRecoloursNumbersEmailAndFaxesOnly) {
    const auto control = Make(ContactInfoControl::Full, nullptr);
    const wxColour before = ValueShowing(*control, L"Acme Lifts")->GetBackgroundColour();
    const wxColour tint(230, 240, 250);
    control->SetRowsBackgroundColour(tint);
    EXPECT_EQ(control->GetPanel()->GetBackgroundColour(), tint);
    EXPECT_EQ(Cell(*control, 0)->GetBackgroundColour(), tint);  // a number's label
    // Index 7 is 2 * 3 + 1, the value of the fourth row, after work, home and mobile.
    EXPECT_EQ(Cell(*control, 7)->GetBackgroundColour(), tint);  // the address
    EXPECT_EQ(ValueShowing(*control, L"044 555 08 08")->GetBackgroundColour(), tint);
    EXPECT_EQ(ValueShowing(*control, L"Acme Lifts")->GetBackgroundColour(), before);
}

TEST_F(ContactInfoControlTest, ClickingLabelsRequestsACallOrAnEmail) {
    const auto control = Make(ContactInfoControl::Full, nullptr);
    std::vector<std::string> called;
    std::vector<std::wstring> written;
    const auto calls = control->ConnectCallRequested(
        [&](const sip::NameAddr& target) { called.push_back(target.uri().toString()); });
    const auto mails =
        control->ConnectEmailRequested([&](const std::wstring& to) { written.push_back(to); });
    frame->SetSize(wxSize(520, 460));
    ShowFrame();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "contact-details-full.png"));

    ClickOn(Cell(*control, 4));  // mobile
    ASSERT_EQ(called.size(), 1u);
    EXPECT_NE(called[0].find("0795550303@lab.test"), std::string::npos) << called[0];
    ClickOn(Cell(*control, 1));  // the value half asks for nothing
    EXPECT_EQ(called.size(), 1u);
    // Index 10 is the label of the sixth row, the second fax. The count staying at 1 shows that
    // neither this nor the value half above sent a request.
    ClickOn(Cell(*control, 10));  // a fax label is no link
    EXPECT_EQ(called.size(), 1u);

    // The address in the record at click time is the one asked for.
    record.email = L"a.keller@example.org";
    ClickOn(Cell(*control, 6));
    EXPECT_EQ(written, std::vector<std::wstring>{L"a.keller@example.org"});
}

// With clicks switched off, the same labels must not react to the pointer either. One counter
// serves both signals, so a single zero rules out calls and emails alike.
TEST_F(ContactInfoControlTest, LabelsWithoutClicksNeitherCallNorHighlight) {
    const auto control = Make(ContactInfoControl::Full, nullptr, false);
    int requests = 0;
    const auto calls = control->ConnectCallRequested([&](const sip::NameAddr&) { ++requests; });
    const auto mails = control->ConnectEmailRequested([&](const std::wstring&) { ++requests; });
    ShowFrame();
    // The unchecked cast holds because row 0 is a phone number, whose label half is this kind of
    // control.
    auto* header = static_cast<wxPairedTextCtrlHeader*>(Cell(*control, 0));
    MoveTo(header);
    EXPECT_TRUE(header->IsNormalLook());
    ClickOn(header);
    ClickOn(Cell(*control, 6));
    EXPECT_EQ(requests, 0);
}

TEST_F(ContactInfoControlTest, ANumberThatIsNoAddressIsIgnored) {
    record = mdl::ContactInfo();
    // The text isn't empty, so it still gets a row to click, but no address can be read from it.
    // The click must then end quietly without a call request.
    record.mobileNumbers = {{L"<>", L""}};
    const auto control = Make(ContactInfoControl::Full, nullptr);
    int requests = 0;
    const auto calls = control->ConnectCallRequested([&](const sip::NameAddr&) { ++requests; });
    ShowFrame();
    ClickOn(Cell(*control, 0));
    EXPECT_EQ(requests, 0);
}

}  // namespace
