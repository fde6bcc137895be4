// The alert handler's window requests on a real main view under Xvfb: shown and raised for an
// incoming call when the user wants that, its task-bar entry flashing until the alerts stop.
#include <gtest/gtest.h>

#include <memory>

#include "calls/alerthandler.h"
#include "kit/fakeguiservices.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "support/pulseaudioserver.h"
#include "views/standardview.h"

namespace {

using guitest::PumpUntil;

class AlertHandlerWindowTest : public testing::Test {
protected:
    AlertHandlerWindowTest() {
        // The view is a wxWidgets window and is not deleted by the fixture; TearDown closes it and
        // waits for the toolkit to destroy it.
        view = new gui::StandardView();
        services.mainView = view;
        view->BuildLayout();
        handler = std::make_unique<mdl::AlertHandler>(mdl::AlertHandler::Services{
            .resources = guitest::GuiEnvironment::Get().Services().loader.get(),
            .settings = services.settings.get(),
            .soundSettings = [] { return nullptr; },
            .localCalls = [this] { return &services.calls; },
            .language = [] { return std::wstring(); },
            .mainView = [this] { return withView ? view : nullptr; },
        });
    }
    // The handler goes first because its callback hands out `view`. wxWidgets destroys top-level
    // windows later, from the event loop, so events are pumped until none is left and the next
    // test starts without windows.
    void TearDown() override {
        handler.reset();
        view->CloseForExit();
        services.mainView = nullptr;
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
    void SetPopup(const wchar_t* value) {
        services.settings->SetString(L"/general/popup-incoming-call", value, false);
    }

    // Declared first, so the sound server is there before the handler is created and outlives it.
    testsupport::PulseAudioServer sound;
    viewtest::TestViewServices services;
    gui::StandardView* view = nullptr;
    // Read each time the handler asks for the main view, so a test can take the view away after
    // construction.
    bool withView = true;
    std::unique_ptr<mdl::AlertHandler> handler;
};

TEST_F(AlertHandlerWindowTest, IncomingCallsShowTheViewWhenTheUserWantsItAndFlashUntilStopped) {
    using Handler = mdl::AlertHandler;
    struct Case {
        const char* name;
        void (Handler::*alert)();
        const wchar_t* popup;
        bool shown;
        // Independent of `shown`: a ring flashes even when the popup is off, while an
        // auto-answered call does not flash even when it shows the view.
        bool flashing;
    };
    const Case cases[] = {
        {"Ring", &Handler::StartAlertRing, L"1", true, true},
        {"RingWithoutPopup", &Handler::StartAlertRing, L"0", false, true},
        {"RingInCall", &Handler::StartAlertRingInCall, L"1", true, true},
        {"RingInCallWithoutPopup", &Handler::StartAlertRingInCall, L"0", false, true},
        {"AutoAnswer", &Handler::PlayAutoAnswerSound, L"1", true, false},
        {"AutoAnswerWithoutPopup", &Handler::PlayAutoAnswerSound, L"0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row may have left the view visible, which would hide a missing or unwanted
        // show.
        view->Hide();
        SetPopup(c.popup);
        ((*handler).*c.alert)();
        EXPECT_EQ(view->IsShown(), c.shown);
        EXPECT_EQ(view->IsFlashing(), c.flashing);
        // The error kind of attention has no timer of its own: it lasts until the alerts stop.
        guitest::Settle();
        EXPECT_EQ(view->IsFlashing(), c.flashing);
        handler->StopAlerts();
        EXPECT_FALSE(view->IsFlashing());
    }
}

// The view still exists but the handler is given null, so the test can also confirm that the real
// window was left alone.
TEST_F(AlertHandlerWindowTest, WithoutAMainViewTheWindowRequestsDoNothing) {
    withView = false;
    handler->StartAlertRing();
    handler->ShowMainWindow(true);
    handler->RequestAttention();
    handler->StopAlerts();
    EXPECT_FALSE(view->IsShown());
    EXPECT_FALSE(view->IsFlashing());
}

}  // namespace
