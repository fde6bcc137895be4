#include "kit/guienvironment.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include <thread>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XI2.h>

#include "kit/frametest.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "support/dbussession.h"
#include "support/programwindows.h"
#include "support/temphome.h"
#include "support/xvfbsession.h"
#include "toolkit/palette.h"
#include "toolkit/resourceloader2.h"

namespace guitest {

namespace {

// The screen size CTest gives a binary run again on a small scaled screen (GDK_SCALE=2).
testsupport::XvfbSession::Options DisplayOptions() {
    testsupport::XvfbSession::Options options;
    if (const char* screen = std::getenv("DIALCRAFT_TEST_SCREEN")) options.screen = screen;
    return options;
}

}  // namespace

struct GuiEnvironment::Parts {
    testsupport::TempHome home;
    testsupport::DbusSession bus;
    testsupport::XvfbSession display{DisplayOptions()};
    std::unique_ptr<orlisk::GlibEventLoop> loop;
    FakeGuiServices services;
};

namespace {

GuiEnvironment g_environment;

// Brings the shared environment up before the first test and down after the last.
// A failed wx assertion fails the test instead of opening a dialog that waits for ever.
void FailOnAssert(const wxString& file, int line, const wxString& function,
                  const wxString& condition, const wxString& message) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion " << condition << " in " << function << ": " << message;
}

class GtestHook final : public testing::Environment {
public:
    void SetUp() override {
        wxSetAssertHandler(FailOnAssert);
        g_environment.parts = std::make_unique<GuiEnvironment::Parts>();
        static char name[] = "guitests";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv)) << "wx could not open the display";
        wxTheApp->CallOnInit();
        // Toolkit warnings go to the test output, not into message boxes nobody closes.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxInitAllImageHandlers();
        g_environment.parts->loop = std::make_unique<orlisk::GlibEventLoop>();
        auto& services = g_environment.parts->services;
        services.loader = std::make_unique<gui::ResourceLoader2>(
            orlisk::Utf8ToWideString(g_environment.parts->home.DataHome().string()),
            orlisk::Utf8ToWideString(DIALCRAFT_RESOURCE_DIR));
        gui::SetGuiServices(&services);
    }

    void TearDown() override {
        if (!g_environment.parts) return;
        for (wxWindow* window : wxTopLevelWindows) window->Destroy();
        Pump(std::chrono::milliseconds(50));
        gui::SetGuiServices(nullptr);
        g_environment.parts->services.loader.reset();
        g_environment.parts->loop.reset();
        if (wxTheApp) {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
        g_environment.parts.reset();
    }
};

[[maybe_unused]] testing::Environment* const g_hook =
    testing::AddGlobalTestEnvironment(new GtestHook);

}  // namespace

GuiEnvironment& GuiEnvironment::Get() { return g_environment; }

FakeGuiServices& GuiEnvironment::Services() { return parts->services; }

testsupport::ChildProcess* GuiEnvironment::WindowManager() {
    return parts->display.WindowManager();
}

bool GuiEnvironment::Screenshot(const std::filesystem::path& path) const {
    AwaitPainted();
    return parts->display.Screenshot(path);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Pump(std::chrono::milliseconds duration) {
    Settle();
    const auto end = std::chrono::steady_clock::now() + duration;
    PumpUntil([end] { return std::chrono::steady_clock::now() >= end; }, duration * 2);
}

bool Settle() {
    // Events a handler posts queue behind the mark; a second mark runs after them.
    for (int mark = 0; mark < 2; ++mark) {
        bool reached = false;
        wxTheApp->CallAfter([&reached] { reached = true; });
        if (!PumpUntil([&reached] { return reached; }, std::chrono::seconds(20))) {
            ADD_FAILURE() << "the loop did not come round to an event posted 20 s ago";
            return false;
        }
        if (mark == 0) gdk_display_sync(gdk_display_get_default());
    }
    return true;
}

bool AwaitPainted() {
    if (!Settle()) return false;
    struct Watch {
        GdkFrameClock* clock;
        gulong handler = 0;
        bool painted = false;
    };
    std::vector<std::unique_ptr<Watch>> watches;
    // The toolkit's own list: pop-ups and menus paint by their own clocks as frames do.
    GList* tops = gtk_window_list_toplevels();
    for (GList* item = tops; item != nullptr; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        GdkFrameClock* clock =
            gtk_widget_get_mapped(widget) ? gtk_widget_get_frame_clock(widget) : nullptr;
        if (clock == nullptr) continue;
        auto& watch = watches.emplace_back(
            std::make_unique<Watch>(Watch{static_cast<GdkFrameClock*>(g_object_ref(clock))}));
        watch->handler = g_signal_connect_swapped(
            clock, "after-paint", G_CALLBACK(+[](bool* painted) { *painted = true; }),
            &watch->painted);
        gtk_widget_queue_draw(widget);
    }
    g_list_free(tops);
    const bool painted = PumpUntil(
        [&watches] {
            return std::all_of(watches.begin(), watches.end(),
                               [](const auto& watch) { return watch->painted; });
        },
        std::chrono::seconds(20));
    for (const auto& watch : watches) {
        g_signal_handler_disconnect(watch->clock, watch->handler);
        g_object_unref(watch->clock);
    }
    // The pixels are the server's once it has answered.
    gdk_display_sync(gdk_display_get_default());
    if (!painted) ADD_FAILURE() << "a shown window was not painted within 20 s";
    return painted;
}

void WaitShown(wxWindow* window) {
    wxWindow* top = wxGetTopLevelParent(window);
    PumpUntil([top] { return top->IsShownOnScreen(); });
    // The window manager places, decorates and maps the frame after it is shown, later still on
    // a loaded machine: wait until its place on screen has held for 300 ms (at most 5 s).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    wxRect placed = top->GetScreenRect();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - since < std::chrono::milliseconds(300) &&
           std::chrono::steady_clock::now() < deadline) {
        Pump(std::chrono::milliseconds(50));
        if (top->GetScreenRect() != placed) {
            placed = top->GetScreenRect();
            since = std::chrono::steady_clock::now();
        }
    }
}

unsigned long TopLevelXWindow(const wxWindow* window) {
    const wxWindow* top = wxGetTopLevelParent(const_cast<wxWindow*>(window));
    GdkWindow* native = top != nullptr ? gtk_widget_get_window(top->GetHandle()) : nullptr;
    return native != nullptr ? GDK_WINDOW_XID(native) : 0;
}

bool AwaitKeyboard(wxWindow* window, std::chrono::milliseconds timeout) {
    const unsigned long target = TopLevelXWindow(window);
    const auto holds = [target] {
        return testsupport::HoldsKeyboard(target) || testsupport::MenuOpen();
    };
    if (target != 0 && holds()) return true;
    // A frame shown a moment ago gets the focus once the window manager has placed it; one that
    // lost it to another is given it back as a user would click its title.
    wxGetTopLevelParent(window)->Raise();
    if (target != 0 && PumpUntil(holds, timeout)) return true;
    ADD_FAILURE() << "the keyboard does not go to \"" << wxGetTopLevelParent(window)->GetLabel()
                  << "\" but to " << testsupport::KeyboardHolder();
    return false;
}

bool HoldsFocus(const wxWindow* window) {
    const wxWindow* top = wxGetTopLevelParent(const_cast<wxWindow*>(window));
    return window != nullptr && wxWindow::FindFocus() == window && top != nullptr &&
           gtk_window_is_active(GTK_WINDOW(top->GetHandle()));
}

namespace {

// AwaitInputRead for the top-level X window, which may be gone by now.
bool AwaitReadBy(unsigned long topLevel) {
    if (testsupport::ReadByProgram(topLevel, std::chrono::seconds(20), [] {
            wxTheApp->Yield(true);
            wxTheApp->ProcessPendingEvents();
        }))
        return true;
    ADD_FAILURE() << "the loop did not read the simulated input within 20 s";
    return false;
}

}  // namespace

bool AwaitInputRead(const wxWindow* window) { return AwaitReadBy(TopLevelXWindow(window)); }

namespace {

// How many button releases this process has read from the display: each once, as it comes in,
// whether a widget takes it or not (a disabled control drops it).
unsigned g_releasesRead = 0;

GdkFilterReturn CountRelease(GdkXEvent* native, GdkEvent*, gpointer inputOpcode) {
    const auto* event = static_cast<const XEvent*>(native);
    // The toolkit reads the pointer through the input extension, whose events come wrapped.
    if (event->type == ButtonRelease ||
        (event->type == GenericEvent &&
         event->xcookie.extension == *static_cast<const int*>(inputOpcode) &&
         event->xcookie.evtype == XI_ButtonRelease))
        ++g_releasesRead;
    return GDK_FILTER_CONTINUE;
}

unsigned ReleasesRead() {
    static int inputOpcode = -1;
    static const bool watching = [] {
        int event = 0, error = 0;
        XQueryExtension(gdk_x11_display_get_xdisplay(gdk_display_get_default()), "XInputExtension",
                        &inputOpcode, &event, &error);
        gdk_window_add_filter(nullptr, CountRelease, &inputOpcode);
        return true;
    }();
    static_cast<void>(watching);
    return g_releasesRead;
}

// Whether a button pressed now comes to this process: it holds the pointer (an open menu), or
// the window under the pointer, the deepest there, is one of its own. A press elsewhere (the
// window manager's frame, the desktop, another program) and its release never come here.
bool PressComesHere() {
    GdkDisplay* display = gdk_display_get_default();
    if (gdk_display_device_is_grabbed(display,
                                      gdk_seat_get_pointer(gdk_display_get_default_seat(display))))
        return true;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    Window under = DefaultRootWindow(xdisplay);
    // A window may go while we look down through them.
    gdk_x11_display_error_trap_push(display);
    for (Window child = under; child != None;) {
        under = child;
        child = None;
        Window root = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer(xdisplay, under, &root, &child, &rootX, &rootY, &x, &y, &mask);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return gdk_x11_window_lookup_for_display(display, under) != nullptr;
}

// Runs the loop until the toolkit has made a layout pass of `window`'s top level and the display
// has the windows where that pass put them. wx moves and sizes a window at once, while GTK moves
// it on screen only in its next pass: a point taken before is where the window was. False, with a
// failure, when no pass comes within 20 s.
bool AwaitLaidOut(const wxWindow* window) {
    GtkWidget* top = wxGetTopLevelParent(const_cast<wxWindow*>(window))->GetHandle();
    GdkFrameClock* clock = gtk_widget_get_mapped(top) ? gtk_widget_get_frame_clock(top) : nullptr;
    if (clock == nullptr) return true;  // nothing on screen to lay out
    bool passed = false;
    const gulong handler = g_signal_connect_swapped(
        clock, "after-paint", G_CALLBACK(+[](bool* done) { *done = true; }), &passed);
    // A pass runs its layout phase before it paints.
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
    const bool laidOut = PumpUntil([&passed] { return passed; }, std::chrono::seconds(20));
    g_signal_handler_disconnect(clock, handler);
    gdk_display_sync(gdk_display_get_default());
    if (!laidOut) ADD_FAILURE() << "the toolkit made no layout pass within 20 s";
    return laidOut;
}

// Whether the top-level X window `topLevel` of this process is gone from the screen: destroyed
// or hidden, it takes no release any more.
bool Gone(unsigned long topLevel) {
    GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), topLevel);
    return window == nullptr || !gdk_window_is_viewable(window);
}

// Presses and releases `button` where the pointer is, `times` times in a row as a hand does
// (a double-click's presses both within the toolkit's double-click time), and waits until this
// process has read the releases. A window manager that raises and focuses the window a click
// lands on holds the click until it has done so, and the program reads it after anything sent
// to it meanwhile. No wait when the releases cannot come here: the press goes to no window of
// ours, or the click's window went away before its release came. Otherwise a release not read
// within 10 s fails the test.
bool ClickWhereThePointerIs(wxUIActionSimulator& sim, const wxWindow* window, int button,
                            unsigned times) {
    if (!PressComesHere()) return times == 1 ? sim.MouseClick(button) : sim.MouseDblClick(button);
    const unsigned long topLevel = TopLevelXWindow(window);
    const std::string title =
        wxGetTopLevelParent(const_cast<wxWindow*>(window))->GetLabel().utf8_string();
    const unsigned before = ReleasesRead();
    if (times == 1)
        sim.MouseClick(button);
    else
        sim.MouseDblClick(button);
    if (PumpUntil([&] { return ReleasesRead() - before >= times || Gone(topLevel); })) return true;
    ADD_FAILURE() << "the program read " << ReleasesRead() - before << " of the " << times
                  << " button releases of a click in \"" << title
                  << "\" within 10 s, though the pointer was over its window";
    return false;
}

// SimulateClick, `times` times.
bool ClickAt(wxUIActionSimulator& sim, wxWindow* window, wxPoint offset, int button,
             unsigned times) {
    if (!PumpUntil([window] { return window->IsShownOnScreen(); })) {
        ADD_FAILURE() << "the pointer would go to " << window->GetName() << ", which is not shown";
        return false;
    }
    if (!AwaitLaidOut(window)) return false;
    if (offset == wxDefaultPosition)
        offset = wxPoint(window->GetSize().x / 2, window->GetSize().y / 2);
    sim.MouseMove(window->ClientToScreen(offset));
    // The click may close the window.
    const unsigned long topLevel = TopLevelXWindow(window);
    if (button != 0 && !ClickWhereThePointerIs(sim, window, button, times)) return false;
    return AwaitReadBy(topLevel);
}

}  // namespace

bool SimulateClick(wxUIActionSimulator& sim, wxWindow* window, wxPoint offset, int button) {
    return ClickAt(sim, window, offset, button, 1);
}

bool Click(wxWindow* window, wxPoint offset, int button, bool twice) {
    wxUIActionSimulator sim;
    // The pointer's arrival is read before the button goes down, as a hand moves, then presses:
    // a control that changes its look under the pointer has done so.
    if (!SimulateClick(sim, window, offset, 0)) return false;
    if (button == 0) return true;
    return ClickAt(sim, window, offset, button, twice ? 2 : 1);
}

bool MovePointer(wxWindow* window, wxPoint offset) { return Click(window, offset, 0); }

namespace {

bool Inside(const wxWindow* window, const wxWindow* outer) {
    for (; window != nullptr; window = window->GetParent())
        if (window == outer) return true;
    return false;
}

std::string Named(const wxWindow* window) {
    if (window == nullptr) return "no window of this program";
    return wxString(window->GetClassInfo()->GetClassName()).ToStdString() + " \"" +
           window->GetName().ToStdString() + "\"";
}

// Whether a key pressed now reaches `target`, waiting until it would; a failure names where it
// would go instead.
bool KeyReaches(wxWindow* target, const std::string& key) {
    if (!AwaitKeyboard(target)) return false;
    if (target->IsTopLevel() || testsupport::MenuOpen() ||
        PumpUntil([target] { return Inside(wxWindow::FindFocus(), target); }))
        return true;
    ADD_FAILURE() << key << " not pressed: the focus is in " << Named(wxWindow::FindFocus())
                  << ", not in " << Named(target);
    return false;
}

}  // namespace

bool PressKey(wxWindow* target, int keyCode, int modifiers) {
    if (!KeyReaches(target, "key " + std::to_string(keyCode))) return false;
    wxUIActionSimulator().Char(keyCode, modifiers);
    return AwaitInputRead(target);
}

bool TypeText(wxWindow* target, const std::string& text) {
    for (const char c : text) {
        if (!KeyReaches(target, "\"" + std::string(1, c) + "\" of \"" + text + "\"")) return false;
        wxUIActionSimulator().Text(std::string(1, c).c_str());
        if (!AwaitInputRead(target)) return false;
    }
    return true;
}

void WhenMenuOpen::Notify() {
    if (!testsupport::MenuOpen()) return;
    Stop();
    ran_ = true;
    action_();
}

// Straight from the X server: the toolkit's screen device context does not read back reliably.
wxImage ScreenImage(const wxRect& rect) {
    static Display* display = XOpenDisplay(nullptr);
    if (rect.IsEmpty()) return wxImage();  // a window not laid out yet
    wxImage image(rect.width, rect.height);
    if (!display) return image;
    XImage* shot = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, rect.width,
                             rect.height, AllPlanes, ZPixmap);
    if (!shot) return image;
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<unsigned char>((pixel >> shift) & mask);
    };
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            image.SetRGB(x, y, channel(pixel, shot->red_mask), channel(pixel, shot->green_mask),
                         channel(pixel, shot->blue_mask));
        }
    XDestroyImage(shot);
    return image;
}

wxColour ScreenPixel(const wxPoint& point) {
    const wxImage image = ScreenImage(wxRect(point, wxSize(1, 1)));
    return wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
}

wxRect ScreenRect(const wxWindow* window) {
    return wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize());
}

wxImage ScreenPixelsOf(const wxWindow* window, int margin) {
    const int scale = static_cast<int>(window->GetContentScaleFactor());
    const wxRect logical = ScreenRect(window).Inflate(margin);
    return ScreenImage(wxRect(logical.GetTopLeft() * scale, logical.GetSize() * scale));
}

int PixelsUnlike(const wxImage& screen, const wxImage& drawn, const wxColour& back) {
    if (!screen.IsOk() || !drawn.IsOk() || screen.GetWidth() < drawn.GetWidth() ||
        screen.GetHeight() < drawn.GetHeight())
        return -1;
    wxImage picture = drawn.Copy();
    if (!picture.HasAlpha()) picture.InitAlpha();  // a mask becomes clear pixels
    const int backs[] = {back.Red(), back.Green(), back.Blue()};
    const auto unlikeAt = [&](int left, int top) {
        int unlike = 0;
        for (int y = 0; y < picture.GetHeight(); ++y)
            for (int x = 0; x < picture.GetWidth(); ++x) {
                const double alpha = picture.GetAlpha(x, y) / 255.0;
                const int colours[] = {picture.GetRed(x, y), picture.GetGreen(x, y),
                                       picture.GetBlue(x, y)};
                const int shown[] = {screen.GetRed(left + x, top + y),
                                     screen.GetGreen(left + x, top + y),
                                     screen.GetBlue(left + x, top + y)};
                for (int c = 0; c < 3; ++c) {
                    if (std::abs(shown[c] - (colours[c] * alpha + backs[c] * (1 - alpha))) > 24) {
                        ++unlike;
                        break;
                    }
                }
            }
        return unlike;
    };
    int fewest = picture.GetWidth() * picture.GetHeight();
    for (int top = 0; top + picture.GetHeight() <= screen.GetHeight(); ++top)
        for (int left = 0; left + picture.GetWidth() <= screen.GetWidth(); ++left)
            fewest = std::min(fewest, unlikeAt(left, top));
    return fewest;
}

namespace {

// How many pixels of each colour (0xRRGGBB) `pixels` holds.
std::map<unsigned long, int> ColourCounts(const wxImage& pixels) {
    std::map<unsigned long, int> counts;
    if (!pixels.IsOk()) return counts;
    const unsigned char* data = pixels.GetData();
    const int size = pixels.GetWidth() * pixels.GetHeight();
    for (int i = 0; i < size; ++i)
        ++counts[(data[3 * i] << 16) | (data[3 * i + 1] << 8) | data[3 * i + 2]];
    return counts;
}

wxColour ColourOf(unsigned long pixel) {
    return wxColour((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
}

}  // namespace

wxColour CommonestColour(const wxImage& pixels) {
    const std::map<unsigned long, int> counts = ColourCounts(pixels);
    if (counts.empty()) return wxNullColour;
    return ColourOf(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                        return a.second < b.second;
                    })->first);
}

double ShownContrast(const wxImage& pixels) {
    const wxColour background = CommonestColour(pixels);
    if (!background.IsOk()) return 1;
    double best = 1;
    for (const auto& [pixel, count] : ColourCounts(pixels))
        best = std::max(best, gui::Palette::Contrast(background, ColourOf(pixel)));
    return best;
}

std::string ThemeName() {
    const char* theme = std::getenv("GTK_THEME");
    std::string name = theme != nullptr && *theme != '\0' ? theme : "default";
    std::replace(name.begin(), name.end(), ':', '-');
    return name;
}

bool WaitTextPainted(const wxWindow* window, std::chrono::milliseconds timeout) {
    return PumpUntil(
        [window] {
            const wxRect rect = ScreenRect(window);
            const wxImage top = ScreenImage(wxRect(
                rect.GetPosition(), wxSize(std::min(rect.width, 300), std::min(rect.height, 60))));
            if (!top.IsOk()) return false;
            for (int y = 0; y < top.GetHeight(); ++y)
                for (int x = 0; x < top.GetWidth(); ++x)
                    if (top.GetRed(x, y) < 100 && top.GetGreen(x, y) < 100) return true;
            return false;
        },
        timeout);
}

bool PressButton(wxWindow* window, int id) {
    wxWindow* button = window->FindWindow(id);
    if (button == nullptr) return false;
    wxCommandEvent press(wxEVT_BUTTON, id);
    press.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(press);
    return true;
}

std::string StaticTexts(const wxWindow* window) {
    std::string out;
    for (const wxWindow* child : window->GetChildren()) {
        if (auto* text = dynamic_cast<const wxStaticText*>(child))
            out += text->GetLabel().ToStdString() + "\n";
        out += StaticTexts(child);
    }
    return out;
}

testing::AssertionResult Reachable(const wxWindow* window) {
    const auto describe = [](const wxRect& rect) {
        return std::to_string(rect.width) + "x" + std::to_string(rect.height) + " at " +
               std::to_string(rect.x) + "," + std::to_string(rect.y);
    };
    const wxRect place = window->GetScreenRect();
    const wxRect work = wxDisplay(0u).GetClientArea();
    if (!work.Contains(place))
        return testing::AssertionFailure() << window->GetName() << " (" << describe(place)
                                           << ") lies outside the work area " << describe(work);
    for (const wxWindow* around = window->IsTopLevel() ? nullptr : window->GetParent();
         around != nullptr; around = around->IsTopLevel() ? nullptr : around->GetParent()) {
        const wxRect shown = ScreenRect(around);
        if (!shown.Contains(place))
            return testing::AssertionFailure()
                   << window->GetName() << " (" << describe(place) << ") lies outside "
                   << around->GetName() << " (" << describe(shown) << ")";
    }
    return testing::AssertionSuccess();
}

std::filesystem::path ArtefactFolder() {
    std::filesystem::path folder(DIALCRAFT_GUI_ARTEFACTS);
    // A run on the scaled screen keeps its screenshots beside those of the plain run.
    if (const char* scale = std::getenv("GDK_SCALE")) folder /= std::string("scale") + scale;
    std::filesystem::create_directories(folder);
    return folder;
}

bool ShowsColour(const wxWindow* window, const wxColour& colour, int tolerance) {
    const wxImage image = ScreenImage(ScreenRect(window));
    if (!image.IsOk()) return false;
    const auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (near(image.GetRed(x, y), colour.Red()) &&
                near(image.GetGreen(x, y), colour.Green()) &&
                near(image.GetBlue(x, y), colour.Blue()))
                return true;
    return false;
}

std::vector<std::string> LabelledBy(wxWindow* control) {
    std::vector<std::string> names;
    AtkRelationSet* relations =
        atk_object_ref_relation_set(gtk_widget_get_accessible(control->GetConnectWidget()));
    if (AtkRelation* relation =
            atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY)) {
        GPtrArray* labels = atk_relation_get_target(relation);
        for (guint i = 0; i < labels->len; ++i) {
            const gchar* name = atk_object_get_name(ATK_OBJECT(g_ptr_array_index(labels, i)));
            names.emplace_back(name != nullptr ? name : "");
        }
    }
    g_object_unref(relations);
    return names;
}

}  // namespace guitest
