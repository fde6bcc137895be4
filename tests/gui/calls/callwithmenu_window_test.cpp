// The call-with menu under Xvfb over provisioned configurations parsed from their documents and
// the real user settings store: what it lists, in which order, checked how and under which id,
// and what choosing each item stores. Writes call-with-menu.png with the menu popped up.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <wx/menu.h>

#include "calls/callcontrolstatusmenu.h"
#include "engine/core/settingschangeset.h"
#include "kit/frametest.h"
#include "mainview/viewkit.h"

namespace {

using namespace std::chrono_literals;
using Device = gui::CallControlStatusMenu::RegisteredDevice;

// Checks the call-with menu's items, their ids and check marks, and what a choice stores. A test
// describes places as `Place` values, `Configuration` turns them into a user-info document, and
// the fixture provisions it and hands the menu its settings, options and callbacks. `BuildMenu`
// then reads these, `Lines` flattens the result to text for comparison, and `Choose` sends an
// item's command. Provisioning and the device list have to be in place before the build. The last
// chosen index is static and outlives each menu, so the table of builds resets it per case while
// another test relies on it.
struct Place {
    std::string type;
    std::string label;
    std::string uri;
};

std::string Configuration(const std::vector<Place>& places) {
    // Values go into the attributes unescaped, so a place must not hold quotes, ampersands or
    // angle brackets. An empty list still gives a valid document with an empty `answerplaces`
    // element, which the cases without places use.
    std::string document = "<user-info><user-settings><user-id>alice</user-id><answerplaces>";
    for (const Place& place : places)
        document += "<answerplace type=\"" + place.type + "\" label=\"" + place.label +
                    "\" uri=\"" + place.uri + "\"/>";
    return document +
           "</answerplaces></user-settings><sip-server-settings><domain>lab.test</domain>"
           "</sip-server-settings></user-info>";
}

// `count` places of one type, labelled "<label> 00" and on.
std::vector<Place> Many(const std::string& type, const std::string& label, int count) {
    std::vector<Place> places;
    for (int i = 0; i < count; ++i) {
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        places.push_back({type, label + " " + number, "sip:" + type + number + "@lab.test"});
    }
    return places;
}

// `a` is taken by value, so it can be extended and returned while the caller's list stays as it
// was.
std::vector<Place> Join(std::vector<Place> a, const std::vector<Place>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CallWithMenuTest : public guitest::FrameTest {
protected:
    // Puts everything a menu reads at build time in place. The device type is written after the
    // document has been provisioned, so the value a case asks for is the one the menu finds.
    void Provision(const std::vector<Place>& places, bool callControl, const std::wstring& device) {
        services.Provision(Configuration(places));
        mdl::SettingsChangeSet change(*services.settings, 1);
        change.SetInt(L"/general/enable-call-control", callControl ? 1 : 0);
        services.options.device = device;
    }
    // The settings and options are passed as pointers and the lambdas capture the fixture, so a
    // menu must not outlive the test. The lambdas look at `devices` and the places when they are
    // called, not when the services are made.
    gui::CallControlStatusMenu::Services MenuServices() {
        return {.settings = services.settings.get(),
                .options = &services.options,
                .answerPlaces = [this] { return services.remote->GetAnswerPlaces(); },
                .registeredDevices = [this] { return devices; },
                .selectDeviceType = [this](const std::wstring& type) { selected = type; }};
    }
    // Each item as "<id> <label>", then " [x]" when checked and " -" when disabled.
    static std::vector<std::wstring> Lines(const wxMenu& menu) {
        std::vector<std::wstring> lines;
        for (const wxMenuItem* item : menu.GetMenuItems()) {
            std::wstring line =
                std::to_wstring(item->GetId()) + L" " + item->GetItemLabelText().ToStdWstring();
            // The check state is asked only of an item that can carry one, so a plain item such as
            // the heading gets no mark.
            if (item->IsCheckable() && item->IsChecked()) line += L" [x]";
            // The heading is expected to be disabled, which is why it reads "1101 Call With -" in
            // the tables.
            if (!item->IsEnabled()) line += L" -";
            lines.push_back(line);
        }
        return lines;
    }
    // The id of the item labelled `label`; 0 when there is none.
    static int IdOf(const wxMenu& menu, const std::wstring& label) {
        // The first match wins, so a label that occurs twice, like "Analog" in the build cases,
        // cannot be used to reach its second item.
        for (const wxMenuItem* item : menu.GetMenuItems())
            if (item->GetItemLabelText() == label) return item->GetId();
        return 0;
    }
    // Chooses the item as the toolkit does: its command goes to the menu.
    static void Choose(gui::CallControlStatusMenu& menu, int id) {
        // `ProcessEvent` runs the handlers before it returns, so a test can check the stored
        // values right after the call. No popup has to be open.
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(&menu);
        menu.ProcessEvent(command);
    }

    viewtest::TestViewServices services;
    std::vector<Device> devices;
    // A value no device type uses, so a callback that never ran differs from one that was given an
    // empty type.
    std::wstring selected = L"untouched";
};

struct BuildCase {
    const char* name;
    std::vector<Place> places;
    // Also decides the heading: "Call Control" when on, "Call With" when off.
    bool callControl;
    std::wstring device;
    std::vector<Device> devices;
    // The expected output of `Lines`, compared in order, so a wrong position fails as well as a
    // wrong id or mark.
    std::vector<std::wstring> lines;
};

TEST_F(CallWithMenuTest, BuildsItsItemsFromTheProvisionedPlacesAndRegisteredDevices) {
    // A place's id is the start of its kind's run plus its position in the sorted list without
    // duplicates. In the first case "Desk" sorts to position 0 and gets 1170 + 0, and "Cell" to
    // position 1 and gets 1150 + 1 = 1151. Registered devices count by their position in the
    // device list: the mobile phone d3 is at position 2, so it gets 1130 + 2 = 1132. With eleven
    // places of one kind, position 10 would give 1140 + 10 = 1150, the start of the mobile run, so
    // ids from 1220 are expected there.
    const std::vector<BuildCase> cases{
        {"sorted by type, checked by the device type",
         {{"mobile", "Cell", "sip:cell@lab.test"}, {"desktop", "Desk", "sip:desk@lab.test"}},
         false,
         L"mobile",
         {},
         {L"1101 Call With -", L"1170 Desk", L"1151 Cell [x]"}},
        {"duplicates dropped, every place checked without a device type",
         {{"fxs", "Analog", "sip:b@lab.test"},
          {"fxs", "Analog", "sip:a@lab.test"},
          {"fxs", "Analog", "sip:a@lab.test"},
          {"", "Everywhere", "sip:all@lab.test"},
          {"mobile_voip", "Voip", "sip:voip@lab.test"}},
         false,
         L"",
         {},
         {L"1101 Call With -", L"1140 Everywhere [x]", L"1181 Analog [x]", L"1182 Analog [x]",
          L"1153 Voip [x]"}},
        {"an unknown type ends the menu, registered devices too",
         {{"soft", "Here", "sip:here@lab.test"},
          {"pager", "Beeper", "sip:beep@lab.test"},
          {"fax", "Fax", "sip:fax@lab.test"}},
         true,
         L"soft",
         {{L"d1", L"desktop", L""}},
         {L"1101 Call Control -", L"1210 Fax"}},
        {"call control adds the registered desk and mobile phones",
         {{"fax", "Fax", "sip:fax@lab.test"}},
         true,
         L"soft",
         {{L"d1", L"desktop", L""},
          {L"d2", L"soft", L""},
          {L"d3", L"mobile", L""},
          {L"d4", L"desktop", L""}},
         {L"1101 Call Control -", L"1210 Fax", L"1120 Desktop phone", L"1132 Mobile phone"}},
        {"a provisioned desk phone stands for the registered one",
         {{"desktop", "Desk", "sip:desk@lab.test"}},
         true,
         L"desktop",
         {{L"d1", L"desktop", L""}, {L"d2", L"mobile", L""}},
         {L"1101 Call Control -", L"1170 Desk [x]", L"1131 Mobile phone"}},
        {"without call control the registered devices stay out",
         {},
         false,
         L"soft",
         {{L"d1", L"desktop", L""}},
         {L"1101 Call With -"}},
        // The eleventh place of a kind would take an id of the next kind's run.
        {"an eleventh place keeps an id of its own",
         Join(Many("", "All", 11), {{"mobile", "Cell", "sip:cell@lab.test"}}),
         false,
         L"mobile",
         {},
         {L"1101 Call With -", L"1140 All 00", L"1141 All 01", L"1142 All 02", L"1143 All 03",
          L"1144 All 04", L"1145 All 05", L"1146 All 06", L"1147 All 07", L"1148 All 08",
          L"1149 All 09", L"1220 All 10", L"1221 Cell [x]"}},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        Provision(c.places, c.callControl, c.device);
        devices = c.devices;
        // The index is shared by all menus of the program, so a choice made in an earlier test
        // could otherwise check a registered device here.
        gui::CallControlStatusMenu::SetLastChosenIndex(0);
        gui::CallControlStatusMenu menu(MenuServices());
        menu.BuildMenu();
        EXPECT_EQ(Lines(menu), c.lines);
        // Built again, the menu replaces its items instead of adding them twice.
        menu.BuildMenu();
        // Comparing the count is enough to catch items added twice, because the content was
        // compared after the first build.
        EXPECT_EQ(Lines(menu).size(), c.lines.size());
    }
}

// One choice and its four visible effects. They are listed separately because they can differ:
// choosing "Everywhere" stores an empty place type and leaves the device type at "before", while
// the manager is told "soft".
struct ChoiceCase {
    const char* name;
    std::vector<Place> places;
    std::vector<Device> devices;
    std::wstring label;
    // The stored answer place type, the device type, the type the call-control manager
    // selects and the kind the listeners hear.
    std::wstring stored;
    std::wstring device;
    std::wstring selected;
    int kind;
};

TEST_F(CallWithMenuTest, ChoosingAnItemStoresWhatItShows) {
    // Sorted by type these are Everywhere, Desk, Fax, Cell and Voip, so "Cell" sits at position 3
    // and has the id 1153.
    const std::vector<Place> mixed{{"desktop", "Desk", "sip:desk@lab.test"},
                                   {"mobile", "Cell", "sip:cell@lab.test"},
                                   {"mobile_voip", "Voip", "sip:voip@lab.test"},
                                   {"", "Everywhere", "sip:all@lab.test"},
                                   {"fax", "Fax", "sip:fax@lab.test"}};
    // In the last case "Desk 10" is at position 10, outside the ten ids of the desk phone run. It
    // still has to store "desktop" and report kind 1, so the kind must not be worked out from the
    // id's run alone.
    const std::vector<ChoiceCase> cases{
        {"a mobile place", mixed, {}, L"Cell", L"mobile", L"mobile", L"mobile", 2},
        {"a voip place counts as mobile", mixed, {}, L"Voip", L"mobile", L"mobile", L"mobile", 2},
        {"all phones keep the device type", mixed, {}, L"Everywhere", L"", L"before", L"soft", 3},
        {"a fax after a desk phone", mixed, {}, L"Fax", L"fax", L"fax", L"fax", 7},
        {"a registered mobile phone runs calls through call control",
         {},
         {{L"d1", L"desktop", L""}, {L"d2", L"soft", L""}, {L"d3", L"mobile", L""}},
         L"Mobile phone",
         L"",
         L"soft",
         L"mobile",
         2},
        {"the eleventh desk phone is a desk phone",
         Many("desktop", "Desk", 11),
         {},
         L"Desk 10",
         L"desktop",
         L"desktop",
         L"desktop",
         1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Call control is on for each case, since registered devices are listed only then.
        // "before" is no real device type, so a case that expects it proves the choice left the
        // option alone.
        Provision(c.places, true, L"before");
        // Starting from a value that no case expects shows that an empty stored type was really
        // written.
        services.settings->SetAnswerPlaceType(L"stale");
        devices = c.devices;
        selected = L"untouched";
        gui::CallControlStatusMenu menu(MenuServices());
        menu.BuildMenu();
        std::vector<int> heard;
        // Declared after `heard`, so the connection is cut before the vector it writes to is
        // destroyed.
        const boost::signals2::scoped_connection listening =
            menu.ConnectDeviceChanged([&](int kind) { heard.push_back(kind); });
        const int id = IdOf(menu, c.label);
        // Stops the whole test, not just this case: a command with id 0 would make the checks
        // below meaningless.
        ASSERT_NE(id, 0) << "no item " << testing::PrintToString(c.label);
        Choose(menu, id);
        EXPECT_EQ(services.settings->GetAnswerPlaceType(), c.stored);
        EXPECT_EQ(services.options.device, c.device);
        EXPECT_EQ(selected, c.selected);
        // Compares the whole list, so a second notification for one choice fails too.
        EXPECT_EQ(heard, std::vector<int>{c.kind});
        // The index is the id's distance from 1100: the registered mobile phone at position 2 has
        // the id 1132 and leaves 32.
        EXPECT_EQ(gui::CallControlStatusMenu::GetLastChosenIndex(), id - 1100);
    }
}

// The last choice is the program's: a new menu checks the registered device chosen in another.
TEST_F(CallWithMenuTest, ANewMenuChecksTheRegisteredDeviceLastChosen) {
    Provision({}, true, L"soft");
    devices = {{L"d1", L"desktop", L""}, {L"d2", L"mobile", L""}};
    {
        // The inner scope destroys the first menu before the second is made, so the choice cannot
        // have survived in a menu object.
        gui::CallControlStatusMenu first(MenuServices());
        first.BuildMenu();
        // The mobile phone is at position 1 of the device list, hence 1130 + 1.
        Choose(first, 1131);
    }
    gui::CallControlStatusMenu second(MenuServices());
    second.BuildMenu();
    EXPECT_EQ(Lines(second),
              (std::vector<std::wstring>{L"1101 Call Control -", L"1120 Desktop phone",
                                         L"1131 Mobile phone [x]"}));
}

TEST_F(CallWithMenuTest, KindTablesMapTypesLabelsAndImages) {
    struct KindCase {
        std::wstring type;
        int kind;
        std::wstring name;
        std::wstring label;
        std::wstring callButton;
    };
    // The mapping from type to kind is not reversible: "mobile_voip" gives kind 2, whose name is
    // "mobile". Matching is case-sensitive, so "Desktop" gives -1, which has the name "none" and
    // shares its label, but not its image, with kind 6.
    const std::vector<KindCase> cases{
        {L"soft", 0, L"soft", L"Call Using Dialcraft", L"desktop_call_oldchat_n.png"},
        {L"desktop", 1, L"desktop", L"Call Using Desktop phone", L"deskphone_call_oldchat_n.png"},
        {L"mobile", 2, L"mobile", L"Call Using Mobile Phone", L"mobile_call_oldchat_n.png"},
        {L"mobile_voip", 2, L"mobile", L"Call Using Mobile Phone", L"mobile_call_oldchat_n.png"},
        {L"", 3, L"", L"Call Using All Phones", L"all_call_oldchat_n.png"},
        {L"fxs", 4, L"fxs", L"Call Using Analog desktop phone (FXS)", L"fxs_call_oldchat_n.png"},
        {L"external_pbx", 5, L"external_pbx", L"Call Using External PBX",
         L"pbx_call_oldchat_n.png"},
        {L"unknown", 6, L"unknown", L"Call With / Call Control", L"unkown_call_oldchat_n.png"},
        {L"fax", 7, L"fax", L"Call Using Fax", L"fax_call_oldchat_n.png"},
        {L"Desktop", -1, L"none", L"Call With / Call Control", L"desktop_call_oldchat_n.png"},
    };
    using Menu = gui::CallControlStatusMenu;
    for (const KindCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.type));
        EXPECT_EQ(Menu::DeviceTypeFromString(c.type), c.kind);
        EXPECT_EQ(Menu::DeviceTypeName(c.kind), c.name);
        EXPECT_EQ(Menu::GetDeviceLabel(c.kind).ToStdWstring(), c.label);
        EXPECT_EQ(Menu::GetDeviceCallButtonImageName(c.kind), c.callButton);
    }
    // Kind 8 has a name and images of its own although `DeviceTypeFromString` answers 2 for that
    // type. A number outside the table, such as 42, gets "default" and not the "none" of -1.
    EXPECT_EQ(Menu::DeviceTypeName(8), L"mobile_voip");
    EXPECT_EQ(Menu::DeviceTypeName(42), L"default");
    EXPECT_EQ(Menu::GetDeviceShadowImageName(8), L"phone_small_n.png");
    EXPECT_EQ(Menu::GetDeviceIconName(7), L"device_fax_green");
}

TEST_F(CallWithMenuTest, PoppedUpItShowsItsItems) {
    Provision({{"desktop", "Desk", "sip:desk@lab.test"},
               {"mobile", "Cell", "sip:cell@lab.test"},
               {"fax", "Fax", "sip:fax@lab.test"}},
              false, L"mobile");
    // The popup is placed relative to the panel, so the frame has to be on screen first.
    ShowFrame();
    gui::CallControlStatusMenu menu(MenuServices());
    menu.BuildMenu();
    bool shot = false;
    // The popup runs its own loop: the picture is taken there, then Escape closes it.
    guitest::WhenMenuOpen photographer([&] {
        // The menu is visible only while `PopupMenu` is running, so the picture cannot be taken
        // after that call.
        shot = guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                         "call-with-menu.png");
        EXPECT_TRUE(guitest::PressKey(panel, WXK_ESCAPE));
    });
    // Must come before `PopupMenu`, which returns only when the menu is closed, and it is this
    // helper that closes it.
    photographer.Start();
    panel->PopupMenu(&menu, 20, 20);
    // Also fails when the helper never ran, since `shot` starts as false.
    EXPECT_TRUE(shot);
}

}  // namespace
