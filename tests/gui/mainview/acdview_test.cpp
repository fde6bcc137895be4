#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <boost/make_shared.hpp>

#include "app/featuremanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/core/useraccountevent.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "mainview/viewswitch.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "sipstack/message/nameaddr.h"
#include "support/programwindows.h"
#include "support/runcommand.h"
#include "views/acdview.h"
#include "views/dockingappbar.h"
#include "views/iwidgettabmanager.h"
#include "views/menuids.h"
#include "views/standardview.h"
#include "views/tabcontrol.h"

// Last: Xlib's macros clash with the names above.
#include <gdk/gdkx.h>

namespace {

using namespace std::chrono_literals;
using guitest::Pump;
using guitest::PumpUntil;

// The CARDINAL values of a window property as xprop reads them from the X server; empty when the
// window has no such property.
std::vector<long> Cardinals(const std::vector<std::string>& target, const std::string& property) {
    std::vector<std::string> argv = {"xprop"};
    argv.insert(argv.end(), target.begin(), target.end());
    argv.push_back(property);
    const testsupport::CommandResult result = testsupport::RunCommand(argv);
    std::vector<long> values;
    const auto equals = result.output.find(" = ");
    if (!result.Succeeded() || equals == std::string::npos) return values;
    std::istringstream in(result.output.substr(equals + 3));
    std::string value;
    while (std::getline(in, value, ',')) values.push_back(std::stol(value));
    return values;
}

std::vector<std::string> WindowOf(wxWindow* frame) {
    GdkWindow* native = gtk_widget_get_window(frame->GetHandle());
    return {"-id", std::to_string(GDK_WINDOW_XID(native))};
}

std::string TypeOf(wxWindow* frame) {
    std::vector<std::string> argv = {"xprop"};
    for (const std::string& arg : WindowOf(frame)) argv.push_back(arg);
    argv.push_back("_NET_WM_WINDOW_TYPE");
    return testsupport::RunCommand(argv).output;
}

// The work area's top and height, as the window manager publishes it on the root window.
std::pair<long, long> WorkArea() {
    const std::vector<long> area = Cardinals({"-root"}, "_NET_WORKAREA");
    return area.size() >= 4 ? std::pair{area[1], area[3]} : std::pair{-1L, -1L};
}

// Probes the X server a few times a second until `done` holds, the GUI loop running in between.
bool AwaitX(const std::function<bool()>& done) {
    for (int i = 0; i < 100; ++i) {
        if (done()) return true;
        Pump(100ms);
    }
    return done();
}

wxRect Screen() { return wxDisplay(0u).GetGeometry(); }

// Where the window manager has the window, without the toolkit's guess of decorations.
wxRect NativeRect(wxWindow* frame) {
    GtkWindow* window = GTK_WINDOW(frame->GetHandle());
    wxRect rect;
    gtk_window_get_position(window, &rect.x, &rect.y);
    gtk_window_get_size(window, &rect.width, &rect.height);
    return rect;
}

class AcdViewTest : public testing::Test {
protected:
    ~AcdViewTest() override {
        gui::TabControl::SetWidgetTabsMaker({});
        if (view != nullptr) view->CloseForExit();
        services.mainView = nullptr;
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
        // The work area is the whole screen again once the bar is gone.
        AwaitX([] { return WorkArea().first == 0; });
    }

    void Store(const std::wstring& key, int value) {
        mdl::SettingsChangeSet(*services.settings, 1).SetInt(key, value);
    }

    // Builds, restores and shows the bar as the application starts a view.
    void Start() {
        view = new gui::AcdView(registry);
        services.mainView = view;
        view->BuildLayout();
        view->RestoreState();
        view->Show();
        guitest::WaitShown(view);
    }

    void Choose(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(view);
        view->ProcessWindowEvent(event);
    }

    bool Checked(int id) const { return view->GetMenuBar()->FindItem(id)->IsChecked(); }

    std::vector<std::wstring> Cards() const {
        std::vector<std::wstring> texts;
        for (const mdl::IZiruDerItem* card : registry->GetItems()) {
            for (const mdl::IZiruDerItemMember* member : card->GetMembers())
                texts.push_back(member->GetText());
        }
        return texts;
    }

    viewtest::TestViewServices services;
    boost::shared_ptr<mdl::ZiruDerManager> registry = boost::make_shared<mdl::ZiruDerManager>();
    gui::AcdView* view = nullptr;
};

// Without a stored edge the bar docks at the top, 520 pixels high, as a dock window without
// decorations whose strut asks for that band.
TEST_F(AcdViewTest, FirstStartDocksAtTheTopAt520Pixels) {
    Start();
    const wxRect screen = Screen();
    EXPECT_TRUE(view->IsDocked());
    EXPECT_EQ(view->GetDockEdge(), 2);
    EXPECT_TRUE(AwaitX([&] { return NativeRect(view) == wxRect(0, 0, screen.width, 520); }))
        << NativeRect(view).y << " " << NativeRect(view).height;
    EXPECT_NE(TypeOf(view).find("_NET_WM_WINDOW_TYPE_DOCK"), std::string::npos) << TypeOf(view);
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(view->GetHandle())));
    const std::vector<long> strut = Cardinals(WindowOf(view), "_NET_WM_STRUT_PARTIAL");
    EXPECT_EQ(strut, (std::vector<long>{0, 0, 520, 0, 0, 0, 0, 0, 0, screen.width - 1, 0, 0}));
    EXPECT_TRUE(Checked(gui::menuid::kDockTop));
    EXPECT_FALSE(Checked(gui::menuid::kDockNone));
    // The window manager grants the band as far as it lets a strut go (openbox: half the screen).
    EXPECT_TRUE(AwaitX([] { return WorkArea().first > 0; }));

    guitest::AwaitPainted();
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "acd-docked-top.png"));
}

// The work area loses the bar's band, and another program's maximised window starts below it.
TEST_F(AcdViewTest, MaximisedWindowsOfOthersStayOffTheBar) {
    Store(L"/view/ACD/h", 300);
    Start();
    const wxRect screen = Screen();
    ASSERT_TRUE(AwaitX([&] {
        return WorkArea() == std::pair{300L, screen.height - 300L};
    })) << WorkArea().first
        << " " << WorkArea().second;
    // Another program's maximised window starts below the bar.
    auto* other = new wxFrame(nullptr, wxID_ANY, "other");
    other->Maximize();
    other->Show();
    guitest::WaitShown(other);
    EXPECT_GE(other->ClientToScreen(wxPoint(0, 0)).y, 300);
    other->Destroy();
}

// Each edge reserves its own band: the strut's value and the bar's place follow the edge.
TEST_F(AcdViewTest, EachEdgeReservesItsBandOfTheScreen) {
    struct Case {
        int edge;
        int strutIndex;
        bool atBottom;
    };
    const wxRect screen = Screen();
    for (const Case c : {Case{3, 3, true}, Case{2, 2, false}}) {
        SCOPED_TRACE(c.edge);
        Store(L"/view/ACD/dock", c.edge);
        Store(L"/view/ACD/h", 300);
        Start();
        const long top = c.atBottom ? 0 : 300;
        ASSERT_TRUE(AwaitX([&] {
            return WorkArea() == std::pair{top, screen.height - 300L};
        })) << WorkArea().first
            << " " << WorkArea().second << " strut "
            << ::testing::PrintToString(Cardinals(WindowOf(view), "_NET_WM_STRUT_PARTIAL"))
            << " rect " << NativeRect(view).y << "+" << NativeRect(view).height;
        const std::vector<long> strut = Cardinals(WindowOf(view), "_NET_WM_STRUT_PARTIAL");
        ASSERT_EQ(strut.size(), 12u);
        EXPECT_EQ(strut[c.strutIndex], 300);
        EXPECT_TRUE(AwaitX([&] {
            return NativeRect(view).y == (c.atBottom ? screen.height - 300 : 0);
        })) << NativeRect(view).y;
        view->CloseForExit();
        view = nullptr;
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
        ASSERT_TRUE(AwaitX([] { return WorkArea().first == 0; }));
    }
}

// Dock > None gives the frame back its caption, its place and size from before the docking and
// the whole screen to the others; the stored edge follows.
TEST_F(AcdViewTest, UndockingBringsBackTheOrdinaryFrameAndItsGeometry) {
    Store(L"/view/ACD/dock", 4);
    Store(L"/view/ACD/x", 120);
    Store(L"/view/ACD/y", 140);
    Store(L"/view/ACD/w", 900);
    Store(L"/view/ACD/h", 400);
    Start();
    EXPECT_FALSE(view->IsDocked());
    EXPECT_TRUE(Checked(gui::menuid::kDockNone));
    const wxPoint position = view->GetPosition();
    const wxSize client = view->GetClientSize();

    Choose(gui::menuid::kDockTop);
    guitest::WaitShown(view);
    ASSERT_TRUE(AwaitX([] { return WorkArea().first > 0; }));
    EXPECT_TRUE(view->IsDocked());
    EXPECT_TRUE(Checked(gui::menuid::kDockTop));

    Choose(gui::menuid::kDockNone);
    guitest::WaitShown(view);
    ASSERT_TRUE(AwaitX([] { return WorkArea().first == 0; }));
    EXPECT_FALSE(view->IsDocked());
    EXPECT_TRUE(Checked(gui::menuid::kDockNone));
    EXPECT_FALSE(Checked(gui::menuid::kDockTop));
    EXPECT_EQ(TypeOf(view).find("_NET_WM_WINDOW_TYPE_DOCK"), std::string::npos) << TypeOf(view);
    EXPECT_TRUE(Cardinals(WindowOf(view), "_NET_WM_STRUT_PARTIAL").empty());
    EXPECT_TRUE(gtk_window_get_decorated(GTK_WINDOW(view->GetHandle())));
    EXPECT_TRUE(AwaitX([&] {
        return view->GetPosition() == position && view->GetClientSize() == client;
    })) << view->GetPosition().x
        << "," << view->GetPosition().y << " " << client.x << "x" << client.y << " -> "
        << view->GetClientSize().x << "x" << view->GetClientSize().y;

    view->SaveState();
    EXPECT_EQ(services.settings->GetInt(L"/view/ACD/dock", -1), 4);
}

// A resized bar keeps its new thickness: the strut follows and the save writes it.
TEST_F(AcdViewTest, AResizedBarKeepsAndSavesItsThickness) {
    Store(L"/view/ACD/h", 250);
    Start();
    ASSERT_TRUE(AwaitX([] { return WorkArea().first == 250; }))
        << WorkArea().first << " rect " << NativeRect(view).y << "+" << NativeRect(view).height;
    // As the user drags the bar's edge: the window manager resizes the window.
    gtk_window_resize(GTK_WINDOW(view->GetHandle()), Screen().width, 360);
    ASSERT_TRUE(AwaitX([] { return WorkArea().first == 360; })) << WorkArea().first;
    EXPECT_EQ(Cardinals(WindowOf(view), "_NET_WM_STRUT_PARTIAL").at(2), 360);
    view->SaveState();
    EXPECT_EQ(services.settings->GetInt(L"/view/ACD/h", -1), 360);
    EXPECT_EQ(services.settings->GetInt(L"/view/ACD/dock", -1), 2);
}

// "Call..." opens one second window, below the bar, and raises it when asked again.
// The view's web tabs, as made for each notebook.
class NoWebTabs final : public gui::IWidgetTabManager {
public:
    gui::TabPage* FindTabPage(const std::wstring&) const override { return nullptr; }
    void ActivateTab(const std::wstring&) override {}
    void RunInTab(const std::wstring&, const std::wstring&) override {}
    void OpenConversationWith(const std::wstring&) override {}
};

TEST_F(AcdViewTest, CallOpensOneSecondWindowBelowTheBar) {
    Store(L"/view/Standard/x", 50);
    Store(L"/view/Standard/y", 10);
    Store(L"/view/ACD/h", 300);
    std::vector<gui::TabControl*> webTabsMadeFor;
    gui::TabControl::SetWidgetTabsMaker([&](gui::TabControl& tabs) {
        webTabsMadeFor.push_back(&tabs);
        return std::make_unique<NoWebTabs>();
    });
    Start();
    ASSERT_TRUE(AwaitX([] { return WorkArea().first > 0; }));
    wxCommandEvent click(wxEVT_BUTTON, gui::menuid::kAcdOpenStandard);
    view->ProcessWindowEvent(click);
    gui::StandardView* second = view->GetStandardWindow();
    ASSERT_NE(second, nullptr);
    guitest::WaitShown(second);
    EXPECT_GE(second->GetScreenPosition().y, 300);
    EXPECT_EQ(second->GetMenuBar(), nullptr);
    EXPECT_EQ(view->GetTabControl(), second->GetTabControl());
    // The second window's notebook is the view's only one, so the web tabs live there.
    EXPECT_EQ(webTabsMadeFor, std::vector<gui::TabControl*>{second->GetTabControl()});
    EXPECT_NE(second->GetTabControl()->GetWidgetTabs(), nullptr);

    view->ProcessWindowEvent(click);
    EXPECT_EQ(view->GetStandardWindow(), second);
    int standardWindows = 0;
    for (wxWindow* window : wxTopLevelWindows)
        standardWindows += dynamic_cast<gui::StandardView*>(window) != nullptr ? 1 : 0;
    EXPECT_EQ(standardWindows, 1);

    guitest::AwaitPainted();
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "acd-call-window.png"));
}

// "Help Me" is enabled by the manager number at registration; it calls the manager when the shown
// call carries no help number, and without any number it posts the card and dials nothing.
TEST_F(AcdViewTest, HelpMeFollowsTheManagerNumberAndPostsTheCardWithoutOne) {
    struct Case {
        std::wstring manager;
        bool enabled;
        std::vector<std::string> dialled;
        std::vector<std::wstring> cards;
    };
    const std::vector<Case> cases = {
        {L"900", true, {"\"900\" <sip:900@lab.test;user=phone>"}, {}},
        {L"", false, {}, {L"No Help number available"}},
    };
    services.Provision(viewtest::ConfigurationDocument(0, 0, {}));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.manager.begin(), c.manager.end()));
        mdl::SettingsChangeSet(*services.settings, 0).SetString(L"/view/ACD/manager", c.manager);
        services.calls.replacing.clear();
        Start();
        EXPECT_FALSE(view->GetHelpButton()->IsEnabled());
        services.FireAccountEvent(mdl::UserAccountEvent::kRegistered);
        EXPECT_EQ(view->GetHelpButton()->IsEnabled(), c.enabled);
        view->OnHelpMe();
        std::vector<std::string> dialled;
        for (const auto& [target, replaced] : services.calls.replacing)
            dialled.push_back(target.toString());
        EXPECT_EQ(dialled, c.dialled);
        EXPECT_EQ(Cards(), c.cards);
        services.FireAccountEvent(mdl::UserAccountEvent::kRegistered + 1);
        EXPECT_FALSE(view->GetHelpButton()->IsEnabled());
        view->CloseForExit();
        view = nullptr;
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
        for (mdl::IZiruDerItem* card : registry->GetItems()) card->RequestClose();
    }
}

// The bar's menus open next to what they open from, inside the band the bar keeps for itself, not
// pushed down into the screen's work area below the band: the View and Call menus right below
// their titles, the Dock submenu beside its item.
TEST_F(AcdViewTest, TheBarsMenusOpenRightBelowItsMenuBar) {
    Start();
    ASSERT_TRUE(AwaitX([] { return WorkArea().first > 0; }));
    wxMenuBar* bar = view->GetMenuBar();
    // Where a menu shows once it is up; its top at most `limit`.
    const auto shownAbove = [](wxMenu* menu, int limit) {
        GtkWidget* popup = gtk_widget_get_toplevel(menu->m_menu);
        GdkRectangle at{};
        const bool placed = AwaitX([&] {
            if (!gtk_widget_get_mapped(popup)) return false;
            GdkWindow* window = gtk_widget_get_window(popup);
            gdk_window_get_origin(window, &at.x, &at.y);
            at.width = gdk_window_get_width(window);
            at.height = gdk_window_get_height(window);
            return at.y <= limit;
        });
        EXPECT_TRUE(placed) << "the menu shows at " << at.y << ", not above " << limit;
        return at;
    };
    const int barBottom = bar->GetScreenRect().GetBottom();
    for (const char* title : {"View", "Call"}) {
        SCOPED_TRACE(title);
        wxMenu* menu = bar->GetMenu(bar->FindMenu(title));
        ASSERT_NE(menu, nullptr);
        // A click on the menu's title in the bar, as a user opens it.
        GtkAllocation titleArea;
        gtk_widget_get_allocation(menu->m_owner, &titleArea);
        int x = 0, y = 0;
        ASSERT_TRUE(gtk_widget_translate_coordinates(
            menu->m_owner, bar->m_widget, titleArea.width / 2, titleArea.height / 2, &x, &y));
        ASSERT_TRUE(guitest::Click(bar, wxPoint(x, y)));
        ASSERT_TRUE(PumpUntil(testsupport::MenuOpen)) << "the click opened no menu";
        const GdkRectangle opened = shownAbove(menu, barBottom + 8);
        if (std::string(title) == "View") {
            // Up from no item reaches the last, Dock; Right opens its submenu.
            ASSERT_TRUE(guitest::PressKey(view, WXK_UP));
            ASSERT_TRUE(guitest::PressKey(view, WXK_RIGHT));
            wxMenu* dock = bar->FindItem(gui::menuid::kDock)->GetSubMenu();
            const GdkRectangle beside = shownAbove(dock, opened.y + opened.height);
            EXPECT_GE(beside.x, opened.x + opened.width / 2);
            // Painted over the bar once the bar has painted where GTK first put the menu.
            const wxPoint below(opened.x + 4, wxDisplay(0u).GetGeometry().height / 2 + 10);
            const wxPoint beyond(opened.x + opened.width + 4, below.y);
            ASSERT_TRUE(PumpUntil(
                [&] { return guitest::ScreenPixel(below) == guitest::ScreenPixel(beyond); }));
            ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                                  "acd-view-menu.png"));
            ASSERT_TRUE(guitest::PressKey(view, WXK_ESCAPE));
        }
        ASSERT_TRUE(guitest::PressKey(view, WXK_ESCAPE));
        ASSERT_TRUE(PumpUntil([] { return !testsupport::MenuOpen(); }));
    }
}

// The View menu's choice starts the bar through the feature manager, and the next start of the
// program, from the stored view name, brings it back at the edge it was docked at.
TEST_F(AcdViewTest, OpensFromTheViewMenuAndAgainAfterARestartAtItsEdge) {
    viewtest::SwitchViewAndRestart<gui::AcdView>(
        services, L"ACD", gui::menuid::kAcdView, [this] { return new gui::AcdView(registry); },
        [this](gui::AcdView& shown) {
            view = &shown;
            EXPECT_TRUE(view->IsDocked());
            Choose(gui::menuid::kDockBottom);
            EXPECT_EQ(view->GetDockEdge(), 3);
            view = nullptr;
        },
        [this](gui::AcdView& shown) {
            view = &shown;
            EXPECT_EQ(view->GetDockEdge(), 3);
            EXPECT_TRUE(Checked(gui::menuid::kDockBottom));
            EXPECT_TRUE(AwaitX([] {
                const std::vector<long> strut = Cardinals({"-root"}, "_NET_WORKAREA");
                return strut.size() >= 4 && strut[1] == 0 && strut[3] < Screen().height;
            }));
            view = nullptr;
        });
}

}  // namespace
