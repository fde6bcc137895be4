// The program's contact search reaching the add-in inside the mail client over the session
// bus: the mail client runs as its own process with a contacts fixture and the registered
// add-in; the tests play the program with its own search filters, and with its own contact
// store.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "engine/contacts/outlookcontactstore.h"
#include "engine/contacts/outlookfilters.h"
#include "mailhostcontrol.h"
#include "mailstore.h"
#include "orliskutils/textconversion.h"
#include "platform/com/busobjecttable.h"
#include "platform/com/ioutlooklookup.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/taskallocator.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/runcommand.h"
#include "support/temphome.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"

using testing::AllOf;
using testing::ElementsAre;
using testing::Ge;
using testing::IsEmpty;
using testing::Le;
using testing::SizeIs;
using testing::UnorderedElementsAre;

namespace {

using namespace std::chrono_literals;

struct Answer {
    std::wstring guid;
    com::HRESULT failure = com::S_OK;  // S_OK for a success
    std::uint32_t total = 0;
    std::vector<std::wstring> names;
    std::vector<std::wstring> business, mobile;
};

// The program's callback, answered on its connection's own thread.
class AnswerBox final : public com::ComObject<com::IOutlookLookupCallback> {
public:
    com::HRESULT LookupSuccess(const wchar_t* guid, std::uint32_t res_len, std::uint32_t total_len,
                               const com::OutlookContact* res) override {
        Answer answer{guid, com::S_OK, total_len, {}, {}, {}};
        for (std::uint32_t i = 0; i < res_len; ++i) {
            answer.names.push_back(res[i].FullName ? res[i].FullName : L"");
            answer.business.push_back(
                res[i].BusinessTelephoneNumber ? res[i].BusinessTelephoneNumber : L"");
            answer.mobile.push_back(res[i].MobileTelephoneNumber ? res[i].MobileTelephoneNumber
                                                                 : L"");
        }
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
        return com::S_OK;
    }
    com::HRESULT LookupFailure(const wchar_t* guid, com::HRESULT hr) override {
        std::lock_guard lock(mutex_);
        answers_.push_back({guid, hr, 0, {}, {}, {}});
        return com::S_OK;
    }
    std::vector<Answer> Answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Answer> answers_;
};

class MailHostLookupTest : public testing::Test {
protected:
    explicit MailHostLookupTest(const std::string& contacts = MAILHOST_CONTACTS) {
        EXPECT_TRUE(testsupport::RunCommand({MAILHOST_PATH, "--register", LUMBRIX_LIBRARY_PATH})
                        .Succeeded());
        host_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {MAILHOST_PATH, "--contacts", contacts}, .logFile = home_.Home() / "host.log"});
        program_.Connection().enterEventLoopAsync();
    }
    ~MailHostLookupTest() override { program_.Connection().leaveEventLoop(); }

    com::ComPtr<com::IOutlookLookup> AwaitLookup() {
        com::ComPtr<com::IOutlookLookup> lookup;
        testsupport::WaitUntil(
            [&] {
                com::ComPtr<com::IUnknown> object;
                if (com::Failed(program_.GetObject(com::kOutlookLookupItemName, &object)))
                    return false;
                return com::Succeeded(object.As(&lookup));
            },
            // The mail host starts and loads the add-in first: over 10 s on a loaded machine.
            60s);
        return lookup;
    }
    std::wstring Lookup(com::IOutlookLookup& lookup, const std::wstring& filter,
                        std::uint32_t maxLen) {
        wchar_t* guid = nullptr;
        EXPECT_EQ(lookup.LookupContact(filter.c_str(), maxLen, box_.Get(), &guid), com::S_OK);
        std::wstring id = guid ? guid : L"";
        com::CoTaskMemFree(guid);
        return id;
    }
    std::vector<Answer> AwaitAnswers(std::size_t count) {
        testsupport::WaitUntil([&] { return box_->Answers().size() >= count; }, 10s);
        return box_->Answers();
    }

    testsupport::TempHome home_;
    testsupport::DbusSession session_;
    std::unique_ptr<testsupport::ChildProcess> host_;
    com::BusObjectTable program_{sdbus::createSessionBusConnection()};
    com::ComPtr<AnswerBox> box_{new AnswerBox};
};

TEST_F(MailHostLookupTest, TheProgramsSearchFindsTheFixtureContactsThroughTheAddin) {
    const auto lookup = AwaitLookup();
    ASSERT_TRUE(lookup) << host_->LogTail();

    const std::wstring anna = Lookup(*lookup.Get(), mdl::outlook::BuildNameFilter(L"anna"), 0);
    auto answers = AwaitAnswers(1);
    ASSERT_EQ(answers.size(), 1u) << host_->LogTail();
    EXPECT_EQ(answers[0].guid, anna);
    EXPECT_EQ(answers[0].failure, com::S_OK);
    // The distribution list matches the name too, but is no contact.
    EXPECT_EQ(answers[0].total, 2u);
    EXPECT_THAT(answers[0].names, UnorderedElementsAre(L"Anna Berg", L"Annabel Lind"));

    Lookup(*lookup.Get(), mdl::outlook::BuildNameFilter(L"anna berg"), 0);
    answers = AwaitAnswers(2);
    ASSERT_EQ(answers.size(), 2u) << host_->LogTail();
    EXPECT_THAT(answers[1].names, ElementsAre(L"Anna Berg"));
    EXPECT_THAT(answers[1].business, ElementsAre(L"1002"));
    EXPECT_THAT(answers[1].mobile, ElementsAre(L"1003"));

    Lookup(*lookup.Get(), mdl::outlook::BuildNumberFilter(L"+46 8 123 45 67"), 1);
    answers = AwaitAnswers(3);
    ASSERT_EQ(answers.size(), 3u) << host_->LogTail();
    EXPECT_THAT(answers[2].names, ElementsAre(L"Bo Ek"));
}

TEST_F(MailHostLookupTest, AStoppedSearchIsAnsweredAtOnceAndACancelledOneNever) {
    const auto lookup = AwaitLookup();
    ASSERT_TRUE(lookup) << host_->LogTail();
    auto bus = sdbus::createSessionBusConnection();
    auto control = sdbus::createProxy(*bus, "org.dialcraft.MailHost", "/org/dialcraft/MailHost");
    // The mail client takes its own name once its add-ins are connected.
    ASSERT_TRUE(mailhosttest::AwaitAddins(*control));

    control->callMethod("HoldSearches").onInterface("org.dialcraft.MailHost").withArguments(true);
    const std::wstring stopped = Lookup(*lookup.Get(), mdl::outlook::BuildNameFilter(L"bo"), 0);
    bool wasRunning = false;
    control->callMethod("StopSearch")
        .onInterface("org.dialcraft.MailHost")
        .withArguments(std::string(stopped.begin(), stopped.end()))
        .storeResultsTo(wasRunning);
    EXPECT_TRUE(wasRunning);
    auto answers = AwaitAnswers(1);
    ASSERT_EQ(answers.size(), 1u) << host_->LogTail();
    EXPECT_EQ(answers[0].guid, stopped);
    EXPECT_EQ(answers[0].failure, com::E_ABORT);

    const std::wstring cancelled = Lookup(*lookup.Get(), mdl::outlook::BuildNameFilter(L"bo"), 0);
    EXPECT_EQ(lookup->CancelLookup(cancelled.c_str()), com::S_OK);
    control->callMethod("HoldSearches").onInterface("org.dialcraft.MailHost").withArguments(false);
    // A later request is answered; the cancelled one never is.
    Lookup(*lookup.Get(), mdl::outlook::BuildNameFilter(L"annabel"), 0);
    answers = AwaitAnswers(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_THAT(answers[1].names, ElementsAre(L"Annabel Lind"));
    for (const Answer& answer : box_->Answers()) EXPECT_NE(answer.guid, cancelled);
}

// A folder of thousands, whose answers take the mail client a while to send.
class LargeFolderLookupTest : public MailHostLookupTest {
protected:
    LargeFolderLookupTest() : MailHostLookupTest(Folder()) {}

    static std::string Folder() {
        const auto file = std::filesystem::path(testing::TempDir()) / "mailhost_large_folder.json";
        if (!std::filesystem::exists(file)) {
            // Written under a name of this process's first: a copy of the suite beside this one
            // reads the whole folder or none.
            auto own = file;
            own += "." + std::to_string(getpid());
            mailhost::MailStore::Generated(10000).Write(own);
            std::filesystem::rename(own, file);
        }
        return file.string();
    }
};

// The mail client may be sending a request's answer, and waiting for the program to take it,
// just when the program cancels that request: neither side may hold the other up.
TEST_F(LargeFolderLookupTest, ARequestCancelledWhileItsAnswerIsOnTheWayIsCancelledAtOnce) {
    const auto lookup = AwaitLookup();
    ASSERT_TRUE(lookup) << host_->LogTail();
    auto bus = sdbus::createSessionBusConnection();
    auto control = sdbus::createProxy(*bus, "org.dialcraft.MailHost", "/org/dialcraft/MailHost");
    ASSERT_TRUE(mailhosttest::AwaitAddins(*control));

    for (const wchar_t* text : {L"a", L"an", L"ann"}) {
        SCOPED_TRACE(text);
        control->callMethod("HoldSearches")
            .onInterface("org.dialcraft.MailHost")
            .withArguments(true);
        const std::wstring typed = Lookup(*lookup.Get(), mdl::outlook::BuildNameFilter(text), 0);
        // Released, the search ends and its thousands of contacts start on their way at once.
        control->callMethod("HoldSearches")
            .onInterface("org.dialcraft.MailHost")
            .withArguments(false);
        EXPECT_EQ(lookup->CancelLookup(typed.c_str()), com::S_OK) << host_->LogTail();
    }
    const std::wstring last = Lookup(*lookup.Get(), mdl::outlook::BuildNameFilter(L"anna"), 0);
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            const auto answers = box_->Answers();
            return std::any_of(answers.begin(), answers.end(),
                               [&](const Answer& answer) { return answer.guid == last; });
        },
        20s))
        << host_->LogTail();
    const auto answers = box_->Answers();
    const auto found = std::find_if(answers.begin(), answers.end(),
                                    [&](const Answer& answer) { return answer.guid == last; });
    EXPECT_EQ(found->failure, com::S_OK);
    EXPECT_GT(found->total, 0u);
}

// The mail client stopped by the test until the object goes, as a mail client busy with something
// else: calls to it wait. Made once the process has stopped.
class StoppedProcess {
public:
    explicit StoppedProcess(pid_t pid) : pid_(pid) {
        EXPECT_EQ(kill(pid_, SIGSTOP), 0);
        EXPECT_TRUE(testsupport::WaitUntil([this] { return State() == 'T'; }, 10s));
    }
    ~StoppedProcess() { kill(pid_, SIGCONT); }
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;

private:
    // The state letter after the command name in /proc/<pid>/stat.
    char State() const {
        const int fd = open(("/proc/" + std::to_string(pid_) + "/stat").c_str(), O_RDONLY);
        if (fd < 0) return 0;
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        close(fd);
        const std::string stat(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
        const auto end = stat.rfind(')');
        return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
    }

    const pid_t pid_;
};

// The program's contact store as the program makes it: it finds the add-in's lookup on the
// session bus. Its time limit is far beyond the waits, so an empty answer is never the limit's.
class ProgramContactStoreTest : public MailHostLookupTest {
protected:
    struct StoreAnswer {
        std::vector<std::wstring> names;
        std::wstring query;
    };

    ProgramContactStoreTest() {
        EXPECT_TRUE(testsupport::WaitUntil([this] { return store_->IsAvailable(); }, 10s))
            << host_->LogTail();
    }
    mdl::IContactStore::ResultSlot Recorder() {
        return [this](const std::vector<mdl::store::Contact>& results, const std::wstring& query) {
            StoreAnswer answer{{}, query};
            for (const auto& contact : results) answer.names.push_back(contact.fullName);
            answers_.push_back(answer);
        };
    }
    bool AwaitAnswers(std::size_t count) {
        return loop_.RunUntil([&] { return answers_.size() >= count; }, 20s);
    }

    testsupport::VirtualEventLoop loop_;
    std::unique_ptr<mdl::OutlookContactStore> store_ = std::make_unique<mdl::OutlookContactStore>(
        mdl::OutlookContactStore::Options{.applicationName = L"Dialcraft",
                                          .registryFile = {},
                                          .lookupTimeLimit = std::chrono::minutes(10)});
    std::vector<StoreAnswer> answers_;
};

TEST_F(ProgramContactStoreTest, TypedTextAndNumbersFindTheFixtureContactsOverTheBus) {
    boost::signals2::scoped_connection name = store_->LookupByName(L"anna", Recorder());
    ASSERT_TRUE(AwaitAnswers(1)) << host_->LogTail();
    EXPECT_EQ(answers_[0].query, L"anna");
    EXPECT_THAT(answers_[0].names, UnorderedElementsAre(L"Anna Berg", L"Annabel Lind"));
    name.disconnect();

    // A caller's number finds the contact that has it, whichever of her numbers it is.
    boost::signals2::scoped_connection number = store_->LookupByNumber(L"1003", Recorder());
    ASSERT_TRUE(AwaitAnswers(2)) << host_->LogTail();
    EXPECT_EQ(answers_[1].query, L"1003");
    EXPECT_THAT(answers_[1].names, ElementsAre(L"Anna Berg"));
}

// Texts typed while the mail client is busy queue up behind the lookup it has not answered yet;
// of them only the newest reaches it, so the folder is searched once more, not once per text.
TEST_F(ProgramContactStoreTest, TextsTypedWhileTheMailClientIsBusyReachItAsTheNewestAlone) {
    auto bus = sdbus::createSessionBusConnection();
    auto control = sdbus::createProxy(*bus, "org.dialcraft.MailHost", "/org/dialcraft/MailHost");
    ASSERT_TRUE(mailhosttest::AwaitAddins(*control));
    boost::signals2::scoped_connection c;
    {
        const StoppedProcess busy(host_->Pid());
        for (const wchar_t* text : {L"a", L"an", L"ann", L"anna"})
            c = store_->LookupByName(text, Recorder());
    }
    ASSERT_TRUE(AwaitAnswers(1)) << host_->LogTail();
    EXPECT_EQ(answers_[0].query, L"anna");
    EXPECT_THAT(answers_[0].names, UnorderedElementsAre(L"Anna Berg", L"Annabel Lind"));

    std::vector<std::string> filters;
    control->callMethod("SearchFilters")
        .onInterface("org.dialcraft.MailHost")
        .storeResultsTo(filters);
    // The one text the worker took before the mail client stopped answering may have gone too.
    ASSERT_THAT(filters, SizeIs(AllOf(Ge(1u), Le(2u))));
    EXPECT_EQ(filters.back(), orlisk::ToNarrowString(mdl::outlook::BuildNameFilter(L"anna")));
}

TEST_F(ProgramContactStoreTest, ASearchTheMailClientStopsIsAnsweredAtOnceWithNothing) {
    auto bus = sdbus::createSessionBusConnection();
    auto control = sdbus::createProxy(*bus, "org.dialcraft.MailHost", "/org/dialcraft/MailHost");
    ASSERT_TRUE(mailhosttest::AwaitAddins(*control));
    control->callMethod("HoldSearches").onInterface("org.dialcraft.MailHost").withArguments(true);

    boost::signals2::scoped_connection c = store_->LookupByName(L"bo", Recorder());
    std::vector<std::string> running;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            control->callMethod("RunningSearches")
                .onInterface("org.dialcraft.MailHost")
                .storeResultsTo(running);
            return !running.empty();
        },
        10s))
        << host_->LogTail();
    bool stopped = false;
    control->callMethod("StopSearch")
        .onInterface("org.dialcraft.MailHost")
        .withArguments(running.front())
        .storeResultsTo(stopped);
    EXPECT_TRUE(stopped);
    ASSERT_TRUE(AwaitAnswers(1)) << host_->LogTail();
    EXPECT_EQ(answers_[0].query, L"bo");
    EXPECT_THAT(answers_[0].names, IsEmpty());
}

}  // namespace
