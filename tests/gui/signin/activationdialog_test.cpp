// The sign-in dialog under Xvfb, driven with simulated input against the lab server and the lab
// registrar (kamailio), with the engine and user account built as the program builds them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/display.h>
#include <wx/textctrl.h>

#include "engine/account/useraccount.h"
#include "engine/core/deviceactivationrecord.h"
#include "engine/core/settingschangeset.h"
#include "engine/engine.h"
#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/settingsmanager.h"
#include "kit/frametest.h"
#include "kit/guienvironment.h"
#include "orliskutils/textconversion.h"
#include "platform/keyfilesecurity.h"
#include "signin/activationdialog.h"
#include "signin/signinrules.h"
#include "support/freeport.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/loopbacknetwork.h"
#include "support/nophonelabels.h"
#include "support/scopedenv.h"
#include "support/scriptedpowermonitor.h"
#include "support/tempdir.h"
#include "toolkit/linkbutton.h"
#include "toolkit/palette.h"

namespace {

using namespace std::chrono_literals;
using namespace gui::signin;
using gui::ActivationDialog;
using guitest::Pump;
using guitest::PumpUntil;

// Upper limit for waits on an answer from the lab server or the registrar. When it runs out, the
// wait gives false, which the tests assert on, so a hung sign-in fails the test instead of
// blocking it.
constexpr auto kServerWait = 30s;

// alice and bob may sign in; dave is disabled and erin's password has expired.
constexpr const char* kSeed = R"({
  "domain": "lab.dialcraft.test",
  "users": [
    { "userId": "alice", "password": "alice-secret", "extension": "1001" },
    { "userId": "bob", "password": "bob-secret", "extension": "1002" },
    { "userId": "dave", "password": "dave-secret", "state": "disabled" },
    { "userId": "erin", "password": "erin-secret", "state": "passwordExpired" }
  ]
})";

// The stream is a temporary that is closed at the end of its statement, so the seed is completely
// on disk before the path is returned and the servers are started on it.
std::filesystem::path WriteSeed(const std::filesystem::path& folder) {
    const auto file = folder / "seed.json";
    std::ofstream(file) << kSeed;
    return file;
}

// A missing or unreadable file gives an empty string, not an error. The browser test relies on
// this when it polls for a file that does not exist yet.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program's side: the settings store in its folder, the engine and the user account, as the
// application builds them. Made again over the same folder, it is the program restarted.
struct Client {
    // The order matters: the settings are loaded and completed first, then the certificate store
    // and HTTP manager are made, then the engine is started on them, and the account is created
    // last from the running engine.
    Client(const std::filesystem::path& folder, const std::filesystem::path& labCa,
           const testsupport::KamailioServer& registrar) {
        mdl::SettingsManager::Options options;
        options.roamingFolder = folder / "roaming";
        options.localFolder = folder / "local";
        // The key file lies in the same folder as the settings, so a second Client over that
        // folder works with the same file and can read what the first one stored protected. The
        // same object also goes to the account's remote settings.
        security = mdl::CreateKeyFileSecurity(folder / "data-protection.key");
        options.security = security;
        settings = std::make_shared<mdl::SettingsManager>(options);
        settings->Load();
        {
            // Written at every start, unlike the instance below, because the port belongs to the
            // registrar of the running test. The braces end the change set before the next one
            // begins.
            mdl::SettingsChangeSet run(*settings, 0);
            run.SetString(
                L"general/test-mode-proxy",
                L"sip:127.0.0.1:" + std::to_wstring(registrar.TlsPort()) + L";transport=tls");
        }
        // Written only if none is stored, so a restart over the same folder keeps its identity.
        // ActivationCode sends this value to the lab to look up the code issued for this instance.
        if (settings->GetString(L"/server/instance", L"").empty()) {
            mdl::SettingsChangeSet stored(*settings, 1);
            stored.SetString(L"/server/instance", L"<urn:uuid:5f0e4a1c-signin-test>");
        }
        // labCa is empty when the test wants the lab untrusted. That affects HTTPS only: the
        // registrar's CA reaches the engine separately, through extraCaFile.
        certs =
            std::make_unique<mdl::CertStore>((folder / "certs").wstring(), true, labCa.wstring());
        // Takes a bare pointer to the certificate store, so the store has to outlive it. Declaring
        // certs before http ensures that, since members are destroyed in reverse order.
        http = std::make_shared<mdl::HttpManager>(certs.get(), "dialcraft-test/1.0");
        engine = std::make_shared<mdl::Engine>(settings);
        engine->SetCertificatePath((folder / "sipcerts").wstring());
        engine->SetUserAgentString("dialcraft-test/1.0");
        mdl::EngineOptions engineOptions;
        // The engine shares this manager with the dialog, which gets client->http in Open, so both
        // use the same certificate store.
        engineOptions.httpManager = http;
        engineOptions.extraCaFile = registrar.CaFile().wstring();
        engineOptions.networkMonitor = std::make_shared<testsupport::LoopbackNetwork>();
        engineOptions.powerMonitor = std::make_shared<testsupport::ScriptedPowerMonitor>();
        // Points the SIP stack's name lookups at a loopback address, so they do not depend on the
        // name servers configured on the machine.
        engineOptions.sipStack.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
        engine->StartWithOptions(engineOptions);
        account =
            engine->CreateUserAccount(std::make_shared<testsupport::NoPhoneLabels>(),
                                      mdl::RemoteSettingsManager::Options{options.security, {}});
    }
    // The account goes before the engine that created it. Settle then runs while the settings, the
    // HTTP manager and the certificate store still exist, because members are destroyed only after
    // this body.
    ~Client() {
        account.reset();
        engine.reset();
        guitest::Settle();
    }

    std::shared_ptr<mdl::ISecurity> security;
    std::shared_ptr<mdl::SettingsManager> settings;
    std::unique_ptr<mdl::CertStore> certs;
    std::shared_ptr<mdl::HttpManager> http;
    std::shared_ptr<mdl::Engine> engine;
    std::shared_ptr<mdl::UserAccount> account;
};

// Holds the two servers and the folder for one test, while the client and the dialog are made on
// demand so that a test can configure or replace them. StartClient must come before Open and
// before Settings(), and Open before the helpers that look into the dialog, as none of them checks
// for null.
class SignInDialogTest : public guitest::FrameTest {
protected:
    // Destroy only schedules the deletion of a top-level window, so the events are pumped until
    // the dialog is really gone. Only then may the client go, whose settings the dialog was given.
    // The limit is one window, not zero, so that a main window still open does not hold up the
    // wait.
    void TearDown() override {
        if (dialog) dialog->Destroy();
        PumpUntil([] { return wxTopLevelWindows.GetCount() <= 1; });
        client.reset();
        guitest::FrameTest::TearDown();
    }

    // Starts the program's side; `trustLab` false leaves the lab's CA out of the trust store.
    void StartClient(bool trustLab = true) {
        // The new Client is fully built before the assignment destroys an old one. To restart over
        // the same folder, call client.reset() first, as the ticket test does, or two programs
        // would share the files for a while.
        client = std::make_unique<Client>(dir.Path(), trustLab ? lab.CaFile() : "", registrar);
    }
    mdl::SettingsManager& Settings() { return *client->settings; }

    // Opens the dialog as the program does, though without a modal loop, and waits until it is
    // on screen.
    void Open(bool withAccount = true) {
        // The dialog receives the account as a weak pointer and so does not keep it alive. With
        // withAccount false the pointer is empty, which is how the dialog is told that there is no
        // account to sign in. The settings and services must outlive the dialog.
        dialog = new ActivationDialog(
            nullptr, "Activation",
            ActivationDialog::Services{Settings(), appSettings, client->http, client->security},
            withAccount ? client->account : std::weak_ptr<mdl::UserAccount>());
        dialog->Show();
        guitest::WaitShown(dialog);
    }

    // Walks the window tree from the dialog down, using a stack instead of recursion, and returns
    // the first window of type T that matches, or null. Children are taken from the back, so among
    // matching siblings the last one added wins. Hidden windows are visited too, so the match must
    // test visibility where it matters.
    template <typename T>
    T* Find(const std::function<bool(T*)>& match) const {
        std::vector<wxWindow*> pending{dialog};
        while (!pending.empty()) {
            wxWindow* window = pending.back();
            pending.pop_back();
            if (auto* found = dynamic_cast<T*>(window); found && match(found)) return found;
            for (wxWindow* child : window->GetChildren()) pending.push_back(child);
        }
        return nullptr;
    }
    // The text field with that hint on the page shown now.
    wxTextCtrl* Field(const wxString& hint) const {
        // The parent test tells the pages apart, since a hint such as "Server address" occurs on
        // both. Only the parent is tested: a field that is itself hidden on the visible page is
        // still found. If there is none, the failure is recorded here with its hint and null is
        // returned.
        auto* found = Find<wxTextCtrl>([&](wxTextCtrl* field) {
            return field->GetHint() == hint && field->GetParent()->IsShown();
        });
        EXPECT_NE(found, nullptr) << hint;
        return found;
    }
    wxTextCtrl* Server() const { return Field("Server address"); }
    // Looks up by id alone, whether or not the button is visible, so tests can ask a hidden button
    // for its state. The result is null if the id is missing or is not a button.
    wxButton* Button(int id) const { return dynamic_cast<wxButton*>(dialog->FindWindow(id)); }
    // The contrast of the status line's text against its banner, as GTK draws the label.
    double StatusContrast() const {
        // The label's own text colour is compared with its parent's background, because the parent
        // is the banner that the text is drawn on. A missing label counts as contrast 0.
        const wxWindow* status = dialog->FindWindow("status");
        return status == nullptr
                   ? 0
                   : gui::Palette::Contrast(status->GetForegroundColour(),
                                            status->GetParent()->GetBackgroundColour());
    }
    // Like Field, this tests only the parent, so a link hidden on the visible page is still
    // returned and a test can check that it is hidden. To check that a link may be absent, use
    // Find, which records no failure.
    gui::LinkButton* Link(const wxString& label) const {
        auto* found = Find<gui::LinkButton>([&](gui::LinkButton* link) {
            return link->GetLabel() == label && link->GetParent()->IsShown();
        });
        EXPECT_NE(found, nullptr) << label;
        return found;
    }

    // Appends to what the field holds: the caret is moved to the end after focusing, so a
    // selection left by the focus is not typed over. This overload hides the base class's Type,
    // hence the qualified call.
    void Type(wxTextCtrl* field, const std::string& text) {
        Focus(field);
        field->SetInsertionPointEnd();
        FrameTest::Type(text);
    }
    // The toolkit's paste into the field, as its context menu pastes.
    void Paste(wxTextCtrl* field, const std::wstring& text) {
        // A failed assertion here leaves only this helper, not the test. The clipboard takes
        // ownership of the data object, and it is closed before the paste so that the control can
        // read from it.
        ASSERT_TRUE(wxTheClipboard->Open());
        wxTheClipboard->SetData(new wxTextDataObject(text));
        wxTheClipboard->Close();
        Focus(field);
        field->Paste();
        guitest::Settle();
    }
    // Fills the login page and presses Login.
    void Login(const std::string& server, const std::string& user, const std::string& password) {
        // Expects the three fields to be empty, since Type appends. The button is enabled only
        // once the fields are filled, so the click waits for that. The helper returns right after
        // the click, and the caller waits for the outcome with AwaitStatus or AwaitResult.
        Type(Server(), server);
        Type(Field("Username"), user);
        Type(Field("Password"), password);
        ASSERT_TRUE(PumpUntil([&] { return Button(ActivationDialog::kLoginId)->IsEnabled(); }));
        ClickOn(Button(ActivationDialog::kLoginId));
    }
    // Compares the present status, not a change, so a status that already has this code passes at
    // once. Steps that follow each other in a test should therefore wait for different codes.
    bool AwaitStatus(int code) {
        return PumpUntil([&] { return dialog->GetStatus() == code; }, kServerWait);
    }
    // The dialog is shown without a modal loop, so its end is seen by its hiding. The object still
    // exists afterwards, and its return code can be read.
    bool AwaitResult() {
        return PumpUntil([&] { return !dialog->IsShown(); }, kServerWait);
    }
    void Screenshot(const std::string& name) {
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }
    std::string LabUrl() const { return lab.BaseUrl(); }
    // An https address where nothing listens.
    static std::string DeadUrl() {
        return "https://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort());
    }
    // Asks the lab's admin API for the code it issued to this user and this instance. The instance
    // is percent-encoded, so "<urn:uuid:5f0e4a1c-signin-test>" is sent as
    // "%3Curn%3Auuid%3A5f0e4a1c-signin-test%3E". The uid is inserted as it is and must need no
    // encoding.
    std::string ActivationCode(const std::string& uid) {
        const std::string instance =
            orlisk::ToNarrowString(Settings().GetString(L"/server/instance"));
        std::string encoded;
        for (const char c : instance) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
                encoded += c;
            } else {
                // Room for the percent sign, two hex digits and the terminating null.
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
                encoded += hex;
            }
        }
        const std::string reply =
            lab.Admin("GET", "/_admin/activation-code?uid=" + uid + "&instanceId=" + encoded);
        // Reads the string value after the "code" key without a JSON parser. In {"code":"123456"}
        // the key is found at 1, the colon at 7 and the opening quote at 8. The closing quote at
        // 15 then gives a length of 15 - 8 - 1 = 6. The value has to be a quoted string.
        const auto at = reply.find("\"code\"");
        const auto open = reply.find('"', reply.find(':', at) + 1);
        return reply.substr(open + 1, reply.find('"', open + 1) - open - 1);
    }

    // The order of these members matters: the seed is written into dir, and both servers start
    // from the seed. Sharing one seed makes the lab and the registrar agree on users and
    // passwords. Destruction runs the other way, so the folder is removed last.
    testsupport::TempDir dir;
    std::filesystem::path seed = WriteSeed(dir.Path());
    testsupport::LabServerProcess lab{{.seedFile = seed}};
    testsupport::KamailioServer registrar{{.seedFile = seed}};
    AppSettings appSettings{{dir.Path() / "installation.dat", dir.Path() / "appsettings.dat"}};
    std::unique_ptr<Client> client;
    // Not owned through a smart pointer, because windows are deleted through Destroy. A test that
    // destroys the dialog itself must set this to null, or TearDown would destroy it again.
    ActivationDialog* dialog = nullptr;
};

// Login, or Enter in the password field, signs in.
class SignInWaysTest : public SignInDialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SignInWaysTest, SigningInWithAPasswordEndsWithOkAndRecordsTheSuccess) {
    const bool byEnter = GetParam();
    StartClient();
    Open();
    EXPECT_EQ(dialog->GetPage(), ActivationDialog::kLoginPage);
    // Filled in step by step instead of through Login, which always clicks the button and leaves
    // no moment for a screenshot of the completed page.
    Type(Server(), LabUrl());
    Type(Field("Username"), "alice");
    Type(Field("Password"), "alice-secret");
    Screenshot(byEnter ? "signin-login-enter.png" : "signin-login.png");
    // Enter needs no focusing first, as the keyboard is still in the password field after the
    // typing.
    if (byEnter)
        Key(WXK_RETURN);
    else
        ClickOn(Button(ActivationDialog::kLoginId));
    ASSERT_TRUE(AwaitResult()) << orlisk::ToNarrowString(dialog->GetStatusText());
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    EXPECT_TRUE(client->account->IsSignedIn());
    // The default of -1 tells a value that was never written from a recorded failure, which is 0.
    EXPECT_EQ(Settings().GetInt(L"/general/last-login-attempt-successful", -1), 1);
    EXPECT_EQ(Settings().GetString(L"/server/address", L""), lab.BaseUrlW());
    EXPECT_EQ(Settings().GetString(L"/activationdlg/server/user-name", L""), L"alice");
    // The password is kept, though never in the clear.
    EXPECT_EQ(Settings().GetString(L"/server/user-pwd", L""), L"alice-secret");
    EXPECT_EQ(ReadFile(dir.Path() / "roaming" / "config.dat").find("alice-secret"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, SignInWaysTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? "EnterInThePassword" : "Login";
});

// One way for a sign-in to fail, with the banner it must lead to. The name becomes part of the
// test's name, so it may hold only letters, digits and underscores. A null screenshot means that
// none is taken.
struct FailureCase {
    const char* name;
    const char* user;
    const char* password;
    // kLab is the running lab, trusted; kStopped replaces its address by one where nothing
    // listens; kUntrusted is the running lab with its CA left out of the client's trust store.
    enum class Server { kLab, kStopped, kUntrusted } server;
    // The registrar refuses the REGISTER with 403 and this Warning ("" none, nullptr: no fault).
    const char* registrarWarning;
    int banner;
    const char* screenshot;
};

class SignInFailureTest : public SignInDialogTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SignInFailureTest, ShowsItsOwnMessageReenablesLoginAndSignsTheAccountOut) {
    const FailureCase& c = GetParam();
    // Trust has to be decided here, as the certificate store gets the CA when the client is built.
    StartClient(c.server != FailureCase::Server::kUntrusted);
    // Tests the pointer, not the text: an empty Warning still arms the refusal. It is armed before
    // the login so that it meets the REGISTER which that login causes.
    if (c.registrarWarning) registrar.ArmRegisterFailure(403, "Forbidden", 1, c.registrarWarning);
    Open();
    const std::string server = c.server == FailureCase::Server::kStopped ? DeadUrl() : LabUrl();
    Login(server, c.user, c.password);
    ASSERT_TRUE(AwaitStatus(c.banner)) << "banner " << dialog->GetStatus() << ": "
                                       << orlisk::ToNarrowString(dialog->GetStatusText());
    EXPECT_EQ(dialog->GetStatusText(), *BannerText(c.banner));
    EXPECT_GE(StatusContrast(), gui::Palette::kMinContrast);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_TRUE(Button(ActivationDialog::kLoginId)->IsEnabled());
    // The button, disabled while it waited, had the keyboard: the keyboard is back in the
    // password field, its text selected to be typed over.
    wxTextCtrl* password = Field("Password");
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == password; }));
    long from = 0, to = 0;
    password->GetSelection(&from, &to);
    // A selection as long as the value covers all of it: for "not-her-secret" it runs from 0 to
    // 14.
    EXPECT_EQ(to - from, static_cast<long>(password->GetValue().length()));
    EXPECT_EQ(Settings().GetInt(L"/general/last-login-attempt-successful", -1), 0);
    // The sign-out may finish after the banner appears, so the state is waited for and not read
    // once.
    EXPECT_TRUE(PumpUntil([&] { return client->account->GetStateName() == "NotSignedIn"; }))
        << client->account->GetStateName();
    const bool expired = c.banner == kBannerPasswordExpired;
    // Uses Find instead of Link, since in most cases the link must not be visible and Link would
    // not tell a hidden one from a shown one. Only the expired password offers the reset, whether
    // the lab or the registrar reported it.
    EXPECT_EQ(Find<gui::LinkButton>([](gui::LinkButton* link) {
                  return link->GetLabel() == "Click to reset" && link->IsShown();
              }) != nullptr,
              expired);
    if (c.screenshot) Screenshot(c.screenshot);
}

// The registrar rows use alice's correct password, so the failure can come only from the refused
// REGISTER. With Warning 701 or 702 they must end in the same banner as dave's and erin's accounts
// do through the lab, and with an empty Warning in the general one.
INSTANTIATE_TEST_SUITE_P(
    Causes, SignInFailureTest,
    ::testing::Values(
        FailureCase{"WrongPassword", "alice", "not-her-secret", FailureCase::Server::kLab, nullptr,
                    kBannerWrongPassword, "signin-wrong-password.png"},
        FailureCase{"Disabled", "dave", "dave-secret", FailureCase::Server::kLab, nullptr,
                    kBannerAccountDisabled, "signin-disabled.png"},
        FailureCase{"Expired", "erin", "erin-secret", FailureCase::Server::kLab, nullptr,
                    kBannerPasswordExpired, "signin-expired.png"},
        FailureCase{"LabStopped", "alice", "alice-secret", FailureCase::Server::kStopped, nullptr,
                    kBannerServerNotFound, "signin-unreachable.png"},
        FailureCase{"LabCaUntrusted", "alice", "alice-secret", FailureCase::Server::kUntrusted,
                    nullptr, kBannerUntrustedServer, "signin-untrusted.png"},
        FailureCase{"RegistrarRefuses", "alice", "alice-secret", FailureCase::Server::kLab, "",
                    kBannerLoginFailed, nullptr},
        FailureCase{"RegistrarSaysDisabled", "alice", "alice-secret", FailureCase::Server::kLab,
                    "701 lab \"user disabled\"", kBannerAccountDisabled, nullptr},
        FailureCase{"RegistrarSaysExpired", "alice", "alice-secret", FailureCase::Server::kLab,
                    "702 lab \"password expired\"", kBannerPasswordExpired, nullptr}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(SignInDialogTest, TheResetLinkOpensTheServersPageInTheBrowserAndHides) {
    const auto record = dir.Path() / "browser.txt";
    const auto browser = dir.Path() / "browser.sh";
    // Stands in for the browser: it writes its first argument, the address, to the record file.
    // The script must be executable, and BROWSER must name it before the link is clicked.
    std::ofstream(browser) << "#!/bin/sh\necho \"$1\" > " << record.string() << "\n";
    chmod(browser.c_str(), 0700);
    testsupport::ScopedEnv environment;
    environment.Set("BROWSER", browser.string());
    StartClient();
    Open();
    Login(LabUrl(), "erin", "erin-secret");
    ASSERT_TRUE(AwaitStatus(kBannerPasswordExpired));
    ClickOn(Link("Click to reset"));
    // The script runs as its own process, and the shell creates the file before echo fills it. So
    // the wait is for content, not for the file to exist. The newline in the comparison below
    // comes from echo.
    ASSERT_TRUE(PumpUntil([&] { return !ReadFile(record).empty(); }, 10s));
    EXPECT_EQ(ReadFile(record), LabUrl() + "/forgot-pwd\n");
    EXPECT_FALSE(Link("Click to reset")->IsShown());
}

TEST_F(SignInDialogTest, TheDialogOpensOverTheMainWindowWithLoginInReach) {
    // Must be on screen before the dialog opens. Open passes no parent, so the dialog has to find
    // the window to be placed over by itself.
    ShowFrame();  // the main window
    StartClient();
    Open();
    const wxRect main = frame->GetScreenRect();
    const wxRect placed = dialog->GetScreenRect();
    const wxRect work = wxDisplay(0u).GetClientArea();
    // Centred over the main window, as far as the work area allows.
    const int off = placed.x + placed.width / 2 - (main.x + main.width / 2);
    // The centres may differ by two pixels, which absorbs the halving of odd widths. A dialog
    // pushed against the left or right edge of the work area is accepted as well, since it cannot
    // be centred there.
    EXPECT_TRUE(std::abs(off) <= 2 || placed.x == work.x || placed.GetRight() == work.GetRight())
        << placed.x << " for a main window at " << main.x;
    EXPECT_TRUE(guitest::Reachable(dialog));
    EXPECT_TRUE(guitest::Reachable(Button(ActivationDialog::kLoginId)));
    Screenshot("signin-over-main-window.png");
}

TEST_F(SignInDialogTest, AnHttpAddressIsRefusedBeforeAnythingIsWritten) {
    StartClient();
    Open();
    lab.ClearJournal();
    // Uses the lab's real port, so that the scheme is the only thing wrong with the address.
    Login("http://127.0.0.1:" + std::to_string(lab.HttpsPort()), "alice", "alice-secret");
    ASSERT_TRUE(AwaitStatus(kBannerPlainHttp));
    EXPECT_EQ(dialog->GetStatusText(), L"Malformed server address. Use https.");
    // The default "unset" comes back only if the key was never written; a key written as empty
    // would give an empty string.
    EXPECT_EQ(Settings().GetString(L"/server/address", L"unset"), L"unset");
    EXPECT_EQ(Settings().GetString(L"/server/user-name", L"unset"), L"unset");
    EXPECT_TRUE(lab.JournalEntries().empty());
    Screenshot("signin-malformed-address.png");
}

TEST_F(SignInDialogTest, WithoutAnAccountLoginStoresTheValuesAndEndsAtOnce) {
    StartClient();
    Open(false);
    lab.ClearJournal();
    // The blanks around the name must not reach the settings: " alice " is stored as "alice".
    Login(LabUrl(), " alice ", "alice-secret");
    ASSERT_TRUE(AwaitResult());
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    EXPECT_EQ(Settings().GetString(L"/server/user-name", L""), L"alice");
    // The values are stored without being tried: no request under the program's path may have
    // reached the lab.
    EXPECT_TRUE(lab.JournalEntriesUnder("/dialcraft").empty());
}

// The activation page against the lab: the code is "sent", read through the admin API and typed.
class ActivationTest : public SignInDialogTest {
protected:
    // Activation is switched on before Open because the dialog chooses its first page when it
    // opens. The folder is new, so no stored user leads it to the login page instead.
    void SetUp() override {
        SignInDialogTest::SetUp();
        appSettings.SetUseActivation(L"true");
        StartClient();
        Open();
        ASSERT_EQ(dialog->GetPage(), ActivationDialog::kActivationPage);
    }
    // The button is enabled only with a server and at least four characters in uid. The answer is
    // left for the caller to await.
    void RequestCode(const std::string& server, const std::string& uid) {
        Type(Server(), server);
        Type(Field("Number with country code or username"), uid);
        ASSERT_TRUE(PumpUntil([&] { return Button(ActivationDialog::kGetCodeId)->IsEnabled(); }));
        ClickOn(Button(ActivationDialog::kGetCodeId));
    }
    // Clears the field first, as Type appends. The code must have six digits; with fewer, Activate
    // stays disabled and the wait fails.
    void EnterCode(const std::string& code) {
        wxTextCtrl* field = Field("Activation code");
        field->Clear();
        Type(field, code);
        ASSERT_TRUE(PumpUntil([&] { return Button(ActivationDialog::kActivateId)->IsEnabled(); }));
        ClickOn(Button(ActivationDialog::kActivateId));
    }
};

TEST_F(ActivationTest, ACodeFromTheServerActivatesAndTheRestartedProgramSignsInWithTheTicket) {
    Screenshot("signin-activation.png");
    RequestCode(LabUrl(), "alice");
    ASSERT_TRUE(AwaitStatus(kBannerCodeSent));
    EXPECT_GE(StatusContrast(), gui::Palette::kMinContrast);
    EXPECT_TRUE(Field("Activation code")->IsShown());
    EXPECT_FALSE(Field("Number with country code or username")->IsEnabled());
    Screenshot("signin-code-sent.png");
    const std::string code = ActivationCode("alice");
    ASSERT_EQ(code.size(), 6u);

    // A wrong code that is still well formed, so that the server and not the field refuses it. The
    // choice between two values keeps it different from the real code, even if that happens to be
    // 999999.
    EnterCode(code == "999999" ? "111111" : "999999");
    ASSERT_TRUE(AwaitStatus(kBannerInvalidCode));
    EXPECT_TRUE(Field("Activation code")->IsEmpty());
    EXPECT_FALSE(Settings().HasDeviceActivationTicket());
    Screenshot("signin-invalid-code.png");

    EnterCode(code);
    ASSERT_TRUE(AwaitResult()) << orlisk::ToNarrowString(dialog->GetStatusText());
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    ASSERT_TRUE(Settings().HasDeviceActivationTicket());
    const mdl::DeviceActivationInfo info =
        mdl::ParseActivationResponse(orlisk::ToNarrowString(Settings().GetDeviceActivationInfo()));
    EXPECT_EQ(info.userId, L"alice");

    // The first program is closed completely before its file is read and a second one is started
    // over the folder. The pointer is cleared so that TearDown does not destroy the dialog again.
    dialog->Destroy();
    dialog = nullptr;
    client.reset();
    // Kept protected: the ticket never reaches the file in the clear.
    const std::string file = ReadFile(dir.Path() / "roaming" / "config.dat");
    // Also shows that the file was read and holds the record; without this, the next check would
    // pass on an empty string.
    EXPECT_NE(file.find("device-activation-info_2"), std::string::npos);
    EXPECT_EQ(file.find(orlisk::ToNarrowString(info.ticket)), std::string::npos);
    lab.ClearJournal();
    StartClient();
    // An empty string and not the default: the key exists but holds no password, so the sign-in
    // below cannot rest on one.
    EXPECT_EQ(Settings().GetString(L"/server/user-pwd", L"unset"), L"");
    client->account->SignIn();
    ASSERT_TRUE(PumpUntil([&] { return client->account->IsSignedIn(); }, kServerWait))
        << client->account->GetStateName();
    const auto downloads = lab.JournalEntriesUnder("/dialcraft/userinfo.xml");
    ASSERT_FALSE(downloads.empty());
    // The ticket travels in the query as "t=", and no authorization header goes with it. The
    // journal was cleared before the restart, so this request comes from the second program.
    EXPECT_NE(downloads.front().query.find("t="), std::string::npos);
    EXPECT_EQ(downloads.front().headers.count("authorization"), 0u);
}

struct CodeRequestCase {
    const char* name;
    bool deadServer;
    const char* uid;
    int banner;
};

class CodeRequestFailureTest : public ActivationTest,
                               public ::testing::WithParamInterface<CodeRequestCase> {};

TEST_P(CodeRequestFailureTest, ShowsItsBannerAndStaysOnTheRequest) {
    const CodeRequestCase& c = GetParam();
    RequestCode(c.deadServer ? DeadUrl() : LabUrl(), c.uid);
    ASSERT_TRUE(AwaitStatus(c.banner)) << dialog->GetStatus();
    // IsShownOnScreen covers the field and its parents, so a code field that exists but is hidden
    // does not count.
    EXPECT_FALSE(Find<wxTextCtrl>([](wxTextCtrl* field) {
        return field->GetHint() == "Activation code" && field->IsShownOnScreen();
    }));
    // The two causes differ in what is left to the user. An unknown name is cleared, which also
    // disables the request until something new is typed. When the server does not answer, the name
    // stays and the request can be repeated at once.
    const bool unknown = c.banner == kBannerWrongUserOrNumber;
    EXPECT_EQ(Field("Number with country code or username")->IsEmpty(), unknown);
    EXPECT_EQ(Button(ActivationDialog::kGetCodeId)->IsEnabled(), !unknown);
    EXPECT_FALSE(Settings().HasDeviceActivationTicket());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, CodeRequestFailureTest,
    ::testing::Values(CodeRequestCase{"UnknownUser", false, "nobody", kBannerWrongUserOrNumber},
                      CodeRequestCase{"NoAnswer", true, "alice", kBannerServerNotFound}),
    [](const ::testing::TestParamInfo<CodeRequestCase>& info) { return info.param.name; });

TEST_F(ActivationTest, AnActivationWithoutAReadableRecordIsAFailure) {
    RequestCode(LabUrl(), "alice");
    ASSERT_TRUE(AwaitStatus(kBannerCodeSent));
    // The activation is answered with 200 but with a body that has a user and no ticket, so
    // success at the HTTP level must not be enough. The fault is limited to POST on this path, so
    // fetching the code through the admin API still works.
    lab.ArmFault(R"({"path": "/api/device/activation", "method": "POST", "status": 200,
                     "body": "{\"userId\": \"alice\"}", "contentType": "application/json"})");
    EnterCode(ActivationCode("alice"));
    ASSERT_TRUE(AwaitStatus(kBannerLoginFailed));
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(Settings().GetString(L"/server/device-activation-info", L"unset"), L"unset");
}

TEST_F(ActivationTest, ResendCodeGoesBackToTheRequest) {
    RequestCode(LabUrl(), "alice");
    ASSERT_TRUE(AwaitStatus(kBannerCodeSent));
    ClickOn(Link("Resend code"));
    // Read without waiting: the click alone must clear the banner, as no server is involved.
    EXPECT_EQ(dialog->GetStatus(), kBannerNone);
    EXPECT_TRUE(Field("Number with country code or username")->IsEnabled());
    EXPECT_TRUE(Button(ActivationDialog::kGetCodeId)->IsShown());
    EXPECT_FALSE(Button(ActivationDialog::kActivateId)->IsShown());
    EXPECT_FALSE(Find<gui::LinkButton>([](gui::LinkButton* link) {
        return link->GetLabel() == "Resend code" && link->IsShown();
    }));
}

// Keys and pastes in the fields, without a server behind them.
TEST_F(ActivationTest, FieldsTakeOnlyWhatTheirRulesAllow) {
    wxTextCtrl* number = Field("Number with country code or username");
    Type(Server(), LabUrl());
    // The blank is dropped, leaving "123", one short of the four characters the request needs.
    Type(number, "12 3");
    EXPECT_EQ(number->GetValue(), "123");
    EXPECT_FALSE(Button(ActivationDialog::kGetCodeId)->IsEnabled());
    Type(number, "4");
    EXPECT_TRUE(Button(ActivationDialog::kGetCodeId)->IsEnabled());
    number->Clear();
    // Pasted text is filtered as well: the five blanks go and "5678" remains, just long enough.
    Paste(number, L" 5 6 7 8 ");
    EXPECT_EQ(number->GetValue(), "5678");
    EXPECT_TRUE(Button(ActivationDialog::kGetCodeId)->IsEnabled());
    // Cutting below the minimum disables the request again.
    number->SetSelection(0, 1);
    number->Cut();
    guitest::Settle();
    EXPECT_EQ(number->GetValue(), "678");
    EXPECT_FALSE(Button(ActivationDialog::kGetCodeId)->IsEnabled());

    ClickOn(Link("Login with username and password"));
    ASSERT_EQ(dialog->GetPage(), ActivationDialog::kLoginPage);
    wxTextCtrl* user = Field("Username");
    Paste(user, L"bob\t ");
    EXPECT_EQ(user->GetValue(), "bob");
}

TEST_F(ActivationTest, TheCodeFieldTakesDigitsAndEnablesActivateAtSix) {
    RequestCode(LabUrl(), "alice");
    ASSERT_TRUE(AwaitStatus(kBannerCodeSent));
    wxTextCtrl* code = Field("Activation code");
    // The letters are dropped and "1234" remains; the "56" typed next makes six digits and enables
    // Activate. Cutting the last one leaves five and disables it again.
    Type(code, "12ab34");
    EXPECT_EQ(code->GetValue(), "1234");
    EXPECT_FALSE(Button(ActivationDialog::kActivateId)->IsEnabled());
    Type(code, "56");
    EXPECT_TRUE(Button(ActivationDialog::kActivateId)->IsEnabled());
    code->SetSelection(5, 6);
    code->Cut();
    guitest::Settle();
    EXPECT_FALSE(Button(ActivationDialog::kActivateId)->IsEnabled());
    code->Clear();
    Paste(code, L"12 3");
    EXPECT_EQ(code->GetValue(), "123");
    EXPECT_FALSE(Button(ActivationDialog::kActivateId)->IsEnabled());
}

struct TabCase {
    const char* name;
    const char* from;  // a link label, or the hint of a field
    bool forward;
    const char* to;
};

// Activation is switched on so that the login page offers its "Activate with code" link, which is
// part of the ring. The dialog then opens on the activation page, so the test first changes over
// to the login page.
TEST_F(SignInDialogTest, TabWalksTheLoginRingSkippingHiddenControls) {
    StartClient();
    appSettings.SetUseActivation(L"true");
    Open();
    ClickOn(Link("Login with username and password"));
    ASSERT_EQ(dialog->GetPage(), ActivationDialog::kLoginPage);
    const TabCase cases[] = {
        {"help wraps to the server field", "Help", true, "Server address"},
        {"back from the server wraps to help", "Server address", false, "Help"},
        {"username to password", "Username", true, "Password"},
        // "Click to reset" is hidden; Login is disabled while the fields are empty.
        {"password skips to the activation link", "Password", true, "Activate with code"},
        {"back from the link skips to the password", "Activate with code", false, "Password"},
    };
    // Tries the links first through Find, which stays silent when nothing matches, and then the
    // fields. The other way round, Field would record a failure for each link name.
    const auto control = [&](const char* name) -> wxWindow* {
        if (auto* link = Find<gui::LinkButton>([&](gui::LinkButton* l) {
                return l->GetLabel() == name && l->GetParent()->IsShown();
            }))
            return link;
        return Field(name);
    };
    for (const TabCase& c : cases) {
        Focus(control(c.from));
        Key(WXK_TAB, c.forward ? wxMOD_NONE : wxMOD_SHIFT);
        EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == control(c.to); }, 2s))
            << c.name;
    }
}

struct FirstPageCase {
    const char* name;
    const wchar_t* useActivation;
    bool record;
    bool storedUser;
    int page;
};

// Each row writes all the keys, with empty strings for what it does not have, so nothing is
// carried over from the row before. An empty value has to count as nothing stored.
TEST_F(SignInDialogTest, TheFirstPageFollowsTheSettings) {
    StartClient();
    const FirstPageCase cases[] = {
        {"nothing stored, activation off", L"false", false, false, ActivationDialog::kLoginPage},
        {"nothing stored, activation on", L"true", false, false, ActivationDialog::kActivationPage},
        {"a stored user", L"true", false, true, ActivationDialog::kLoginPage},
        {"a record wins over a user", L"true", true, true, ActivationDialog::kActivationPage},
        {"activation off wins over a record", L"false", true, true, ActivationDialog::kLoginPage},
    };
    for (const FirstPageCase& c : cases) {
        appSettings.SetUseActivation(c.useActivation);
        {
            // The change set ends with these braces, before Open makes the dialog read the
            // settings.
            mdl::SettingsChangeSet changes(Settings(), 0);
            changes.SetString(L"/server/address", c.storedUser ? lab.BaseUrlW() : L"");
            changes.SetString(L"/activationdlg/server/address",
                              c.storedUser ? lab.BaseUrlW() : L"");
            changes.SetString(L"/server/user-name", c.storedUser ? L"alice" : L"");
            changes.SetString(
                L"/server/device-activation-info",
                c.record ? mdl::SerializeDeviceActivationInfo(
                               {L"alice", L"ticket", lab.BaseUrlW(), L"lab.dialcraft.test"})
                         : L"");
        }
        Open();
        EXPECT_EQ(dialog->GetPage(), c.page) << c.name;
        dialog->Destroy();
        dialog = nullptr;
        // Waits for the scheduled deletion, so that two dialogs never overlap between rows.
        PumpUntil([] { return wxTopLevelWindows.GetCount() <= 1; });
    }
}

TEST_F(SignInDialogTest, TheActivationLinkFollowsUseActivationAtRunTime) {
    StartClient();
    appSettings.SetUseActivation(L"false");
    Open();
    // The link's own visibility is tested, as it may be hidden while its page is shown.
    const auto linkShown = [&] {
        return Find<gui::LinkButton>([](gui::LinkButton* link) {
                   return link->GetLabel() == "Activate with code" && link->IsShown();
               }) != nullptr;
    };
    EXPECT_FALSE(linkShown());
    appSettings.SetUseActivation(L"true");
    // There is no pumping between the change and the check, so the dialog has to follow the
    // setting within the call itself.
    EXPECT_TRUE(linkShown());
    appSettings.SetUseActivation(L"false");
    EXPECT_FALSE(linkShown());
}

}  // namespace
