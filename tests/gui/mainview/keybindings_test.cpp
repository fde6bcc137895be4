/*
 * Tests how keyboard shortcuts get from a user's text file and a built-in default table into a
 * window's menus, and back into the file. A test first writes the file, if it wants one, then
 * builds a view, and reads the result from the accelerator helper's active list and from the menu
 * labels. The file has to be in place before the view is built, since the tests look at the
 * bindings straight after that. Tests that build several views in a row close each one and wait
 * until no top-level window is left. The last test presses a real key and follows it to the call
 * operation.
 */
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <boost/exception/get_error_info.hpp>

#include <wx/menu.h>

#include "engine/core/settingschangeset.h"
#include "engine/core/useraccountevent.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "toolkit/abstractpanel.h"
#include "views/acceleratorhelper.h"
#include "views/acceleratorhelperexception.h"
#include "views/menuids.h"

namespace {

using namespace gui::menuid;
using guitest::Pump;
using guitest::PumpUntil;

// Binary mode keeps "\r\n" as it is on disk, so saved text can be compared byte by byte. A file
// that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class KeyBindingsTest : public testing::Test {
protected:
    void TearDown() override {
        // The view is null when a test built none or has already closed its own. Windows are
        // destroyed through the event loop, so the wait keeps the services alive until the last
        // one is gone.
        if (view != nullptr) view->CloseForExit();
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
    std::filesystem::path File() {
        return services.settings->GetSettingsFolder(true) / "key_bindings.dat";
    }
    void WriteBindings(const std::string& text) {
        std::filesystem::create_directories(File().parent_path());
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a view is built. An earlier file is truncated, which lets a loop write one case
        // after another.
        std::ofstream(File(), std::ios::binary) << text;
    }
    void Build(bool attendantMenu) {
        view = new viewtest::TestView(attendantMenu, false);
        services.mainView = view;
        view->BuildLayout();
        view->Show();
        guitest::WaitShown(view);
    }
    std::vector<std::wstring> ActiveNames() {
        std::vector<std::wstring> names;
        for (const gui::KeyBinding& b : view->GetAcceleratorHelper()->GetEntries())
            names.push_back(b.name);
        return names;
    }
    // Returns what follows the tab in the menu label, e.g. "Ctrl+A", or an empty string without a
    // tab. The id must belong to an item in this view's menu bar: FindItem returns null for
    // others, and the result is dereferenced.
    std::wstring Accelerator(int id) {
        const std::wstring label = view->GetMenuBar()->FindItem(id)->GetItemLabel().ToStdWstring();
        const auto tab = label.find(L'\t');
        return tab == std::wstring::npos ? L"" : label.substr(tab + 1);
    }

    viewtest::TestViewServices services;
    viewtest::TestView* view = nullptr;
};

// Rows of the default table, whether or not the view has their menu items.
constexpr int kDefaultTableSize = 19;

// Builds the names in the order the active list must have. The plain view has 11, the attendant
// rows go in before the help entry to make 19, and the bypass entry comes last.
std::vector<std::wstring> Defaults(bool attendant, bool bypass) {
    std::vector<std::wstring> names = {
        L"file-exit",   L"view-dialfield", L"view-calllist", L"view-contactlist", L"call-answer",
        L"call-hangup", L"call-transfer",  L"call-hold",     L"call-park",        L"call-requeue"};
    if (attendant) {
        for (const wchar_t* name :
             {L"attendant-blind-transfer", L"attendant-consultative-transfer",
              L"attendant-send-sms", L"attendant-send-im", L"attendant-calls-up",
              L"attendant-calls-down", L"attendant-contacts-up", L"attendant-contacts-down"})
            names.push_back(name);
    }
    names.push_back(L"help-contents");
    if (bypass) names.push_back(L"call-transfer-diversion-bypass");
    return names;
}

TEST_F(KeyBindingsTest, WithoutAFileTheDefaultsOfTheViewsMenusApplyAndNoFileIsMade) {
    struct Case {
        bool attendant, bypass;
    };
    // The inner block destroys the change set before Build, so the view is made with no change
    // still open.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        {
            mdl::SettingsChangeSet setting(*services.settings, 1);
            setting.SetBool(L"/configuration/transferDiversionBypass", c.bypass);
        }
        Build(c.attendant);
        EXPECT_EQ(ActiveNames(), Defaults(c.attendant, c.bypass)) << c.attendant << c.bypass;
        EXPECT_EQ(Accelerator(kExit), L"Alt+X");
        EXPECT_EQ(Accelerator(kAnswer), L"Ctrl+A");
        EXPECT_EQ(Accelerator(kHelp), L"F1");
        if (c.attendant) {
            EXPECT_EQ(Accelerator(kBlindTransfer), L"KP_MULTIPLY");
            EXPECT_EQ(Accelerator(kContactsDown), L"PgDn");
        }
        if (c.bypass) {
            EXPECT_EQ(Accelerator(kTransferBypass), L"Ctrl+R");
        }
        // Index 4 is call-answer in all three cases, because the optional rows come after the
        // first ten.
        EXPECT_EQ(view->GetAcceleratorHelper()->GetEntries()[4].label, L"Answer");
        EXPECT_FALSE(std::filesystem::exists(File()));
        view->CloseForExit();
        view = nullptr;
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
}

TEST_F(KeyBindingsTest, TheUsersFileIsReadTokenByTokenAndCompletedFromTheDefaults) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::wstring> firstNames;  // the active list starts with these
        size_t count;
        int id;
        std::wstring accelerator;  // of the item `id`
    };
    // The counts follow from 11 defaults. With "call-answer 2 72" the file's row takes Ctrl+H, so
    // the default rows of both call-answer and call-hangup stay out: 1 + 9 = 10. A name given
    // twice keeps both rows, 2 + 10 = 12, and the menu shows the later chord, 87 being 'W'. A
    // chord that cannot be shown drops its row, yet the default does not come back for that name,
    // which leaves 10.
    const size_t defaults = Defaults(false, false).size();
    const Case cases[] = {
        {"own chord, the rest merged",
         "call-answer 6 65\r\n",
         {L"call-answer", L"file-exit"},
         defaults,
         kAnswer,
         L"Shift+Ctrl+A"},
        {"chord taken from a default",
         "call-answer 2 72\r\n",
         {L"call-answer", L"file-exit"},
         defaults - 1,
         kHangup,
         L""},
        {"flags not a number",
         "call-answer x 65\r\n",
         {L"file-exit"},
         defaults,
         kAnswer,
         L"Ctrl+A"},
        {"last binding cut off",
         "call-hold 2 81\ncall-park 2",
         {L"call-hold", L"file-exit"},
         defaults,
         kHold,
         L"Ctrl+Q"},
        {"unknown name dropped",
         "no-such-command 2 90\ncall-hold 2 81\n",
         {L"call-hold", L"file-exit"},
         defaults,
         kHold,
         L"Ctrl+Q"},
        {"same name twice",
         "call-hold 2 81 call-hold 2 87",
         {L"call-hold", L"call-hold"},
         defaults + 1,
         kHold,
         L"Ctrl+W"},
        {"empty file", "", {L"file-exit"}, defaults, kAnswer, L"Ctrl+A"},
        {"only white space", " \r\n\t ", {L"file-exit"}, defaults, kAnswer, L"Ctrl+A"},
        {"chord the menus cannot show",
         "call-answer 0 65\n",
         {L"file-exit"},
         defaults - 1,
         kAnswer,
         L""},
    };
    for (const Case& c : cases) {
        WriteBindings(c.file);
        Build(false);
        const std::vector<std::wstring> names = ActiveNames();
        // Must stop the test when it fails, since the next check advances an iterator by this many
        // names.
        ASSERT_GE(names.size(), c.firstNames.size()) << c.name;
        EXPECT_EQ(std::vector<std::wstring>(names.begin(), names.begin() + c.firstNames.size()),
                  c.firstNames)
            << c.name;
        EXPECT_EQ(names.size(), c.count) << c.name;
        EXPECT_EQ(Accelerator(c.id), c.accelerator) << c.name;
        view->CloseForExit();
        view = nullptr;
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
}

// A file with as many rows as the default table gets nothing merged in, even if it repeats one
// name. The 19 rows bind call-hold to Ctrl with codes 65 to 83, 'A' to 'S', and call-answer is
// left without a chord.
TEST_F(KeyBindingsTest, AFileAsLongAsTheDefaultsIsTakenAsItIs) {
    std::string file;
    for (int i = 0; i < kDefaultTableSize; ++i)
        file += "call-hold 2 " + std::to_string('A' + i) + "\r\n";
    WriteBindings(file);
    Build(false);
    for (const std::wstring& name : ActiveNames()) EXPECT_EQ(name, L"call-hold");
    EXPECT_EQ(Accelerator(kAnswer), L"");
}

TEST_F(KeyBindingsTest, AcceleratorTextsOfChords) {
    struct Case {
        int flags, keyCode;
        bool shown;
        std::wstring text;
    };
    // Flags are bits: 1 is Alt, 2 is Ctrl and 4 is Shift, written in the order Shift, Alt, Ctrl,
    // so 7 with 66 gives "Shift+Alt+Ctrl+B". The text starts with the tab that divides a menu
    // label from its accelerator. Whether a chord can be shown depends on both parts: 13 is
    // refused alone but accepted with Shift, a letter needs more than Shift, and 312 is refused
    // even with Ctrl.
    const Case cases[] = {
        {2, 349, true, L"\tCtrl+F10"},
        {0, 387, true, L"\tKP_MULTIPLY"},
        {4, 65, false, L""},
        {2, 312, false, L""},
        {0, 13, false, L""},
        {4, 13, true, L"\tShift+Return"},
        {7, 66, true, L"\tShift+Alt+Ctrl+B"},
        {0, 65, false, L""},
        {1, 390, true, L"\tAlt+KP_SUBTRACT"},
        {0, 386, false, L""},
        {0, 389, false, L""},
        {0, 127, true, L"\tDel"},
        {0, 322, true, L"\tIns"},
        {0, 32, false, L""},
        {0, WXK_ESCAPE, false, L""},
        {2, 363, true, L"\tCtrl+F24"},
    };
    for (const Case& c : cases) {
        std::wstring text;
        gui::KeyBinding binding;
        binding.flags = c.flags;
        binding.keyCode = c.keyCode;
        EXPECT_EQ(gui::AcceleratorHelper::MakeAcceleratorText(binding, text), c.shown)
            << c.flags << " " << c.keyCode;
        if (c.shown) {
            EXPECT_EQ(text, c.text) << c.flags << " " << c.keyCode;
        }
    }
}

TEST_F(KeyBindingsTest, EditedBindingsApplySaveAndComeBack) {
    Build(true);
    gui::AcceleratorHelper& helper = *view->GetAcceleratorHelper();
    // This is a copy, so the edit below changes nothing in the helper until Apply is called.
    auto entries = helper.GetEntries();
    entries[4].flags = 6;  // call-answer on Shift+Ctrl+A
    helper.Apply(entries);
    EXPECT_EQ(Accelerator(kAnswer), L"Shift+Ctrl+A");
    gui::KeyBinding taken;
    taken.flags = 6;
    taken.keyCode = 'A';
    EXPECT_TRUE(helper.IsKeyBound(taken));
    taken.flags = 2;
    // Apply replaces the whole list, so the former Ctrl+A is free again.
    EXPECT_FALSE(helper.IsKeyBound(taken));

    // Saving into a settings folder that is not there makes it.
    std::filesystem::remove_all(File().parent_path());
    helper.Save();
    const std::string saved = ReadFile(File());
    // Both pieces are 16 characters long, which makes 32: the first full row with its line end,
    // then the start of the second. Rows are saved in list order as name, flags and key code.
    EXPECT_EQ(saved.substr(0, 32), "file-exit 1 88\r\nview-dialfield 2");
    EXPECT_NE(saved.find("call-answer 6 65\r\n"), std::string::npos);
    EXPECT_NE(saved.find("attendant-blind-transfer 0 387\r\n"), std::string::npos);

    // Changes the live menus only. The file still holds the saved chord, so the view built next
    // shows Shift+Ctrl+A again.
    helper.ApplyDefaults();
    EXPECT_EQ(Accelerator(kAnswer), L"Ctrl+A");
    view->CloseForExit();
    view = nullptr;
    PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    Build(true);
    EXPECT_EQ(Accelerator(kAnswer), L"Shift+Ctrl+A");
}

TEST_F(KeyBindingsTest, AFailedSaveKeepsTheUsersFile) {
    WriteBindings("call-answer 6 65\r\n");
    Build(false);
    const std::string before = ReadFile(File());

    // The disk takes no more than a few bytes: the write fails half-way.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error instead, so this must come before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // Only the soft limit is lowered, so it can be raised again afterwards. The first row,
    // "call-answer 6 65" with its line end, takes 18 bytes, so the limit falls inside the second
    // row.
    tiny.rlim_cur = 20;
    setrlimit(RLIMIT_FSIZE, &tiny);
    std::string message;
    try {
        view->GetAcceleratorHelper()->Save();
    } catch (const gui::AcceleratorHelperException& error) {
        // The text is copied because the pointer is good only as long as the exception. If Save
        // does not throw, the message stays empty and the comparison below fails.
        if (const std::string* text = boost::get_error_info<gui::err_msg>(error)) message = *text;
        EXPECT_NE(boost::get_error_info<gui::err_path>(error), nullptr);
        EXPECT_NE(boost::get_error_info<gui::err_line>(error), nullptr);
    }
    // The limit holds for the whole process, so it is lifted before anything else runs, and the
    // signal handler is put back only after that.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, "Could not copy accelerators to file stream");
    EXPECT_EQ(ReadFile(File()), before);

    // A file that cannot be made beside it is reported the same way, the old file untouched.
    std::filesystem::path blocker = File();
    blocker += ".new";
    // A directory under this name keeps a file from being opened there. The call fails if a
    // regular file already has the name, so the failed save above must not have left one behind.
    std::filesystem::create_directories(blocker);
    message.clear();
    try {
        view->GetAcceleratorHelper()->Save();
    } catch (const gui::AcceleratorHelperException& error) {
        if (const std::string* text = boost::get_error_info<gui::err_msg>(error)) message = *text;
    }
    EXPECT_EQ(message, "Could not create file");
    EXPECT_EQ(ReadFile(File()), before);
}

// The key acts once a call arrives: the Call menu's commands are enabled with the call.
TEST_F(KeyBindingsTest, CtrlAOnTheKeyboardReachesTheCallOperation) {
    Build(false);
    services.FireAccountEvent(mdl::UserAccountEvent::kRegistered);
    // The count is set before the signal, so slots that look at it already find the call.
    services.remoteCalls = 1;
    services.remoteCallCreated();
    std::vector<gui::MenuCallOperation> operations;
    // Declared after the vector its slot writes to, so it is destroyed first.
    auto keep = view->ConnectCallOperation(
        [&operations](const gui::MenuCallOperation& op) { operations.push_back(op); });
    view->GetContentPanel()->SetFocus();
    ASSERT_TRUE(guitest::PressKey(view->GetContentPanel(), 'a', wxMOD_CONTROL));
    PumpUntil([&operations] { return !operations.empty(); }, std::chrono::seconds(3));
    // Comparing the whole list also catches a second operation from the one key press, and a wait
    // that ran out with none.
    EXPECT_EQ(operations, std::vector<gui::MenuCallOperation>{gui::MenuCallOperation::kAnswer});
}

}  // namespace
