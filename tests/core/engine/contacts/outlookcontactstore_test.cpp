// The mail client's contact store against a stand-in for the mail client's add-in, published in
// an object table the way the add-in publishes its lookup object and answering from its own
// thread, as the add-in does. The store over the session bus, against the real mail client, is
// tested with the mail client.
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/contacts/outlookcontactstore.h"
#include "engine/contacts/outlookfilters.h"
#include "platform/com/comobject.h"
#include "platform/com/inprocessobjecttable.h"
#include "platform/com/ioutlooklookup.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/registrystore.h"
#include "platform/com/taskallocator.h"
#include "support/tempdir.h"
#include "support/threadsnamed.h"
#include "support/virtualeventloop.h"

namespace {

using namespace std::chrono_literals;

// One contact as the test writes it; handed over as the contract's record, whose strings the
// caller owns.
struct Person {
    std::wstring id;
    std::wstring name;
    std::wstring mobile;
};

// The add-in's lookup object: it keeps each lookup's callback under a new id until the test
// answers it (from a thread of the add-in's own) or the store cancels it.
class MailClientAddIn final : public com::ComObject<com::IOutlookLookup> {
public:
    struct Lookup {
        std::wstring query;
        std::uint32_t maximum;
        std::wstring id;
    };
    using Callback = com::ComPtr<com::IOutlookLookupCallback>;

    com::HRESULT LookupContact(const wchar_t* query, std::uint32_t max_len,
                               com::IOutlookLookupCallback* callback, wchar_t** guid) override {
        std::lock_guard lock(mutex_);
        if (refuse_) return com::E_FAIL;
        const std::wstring id = L"lookup-" + std::to_wstring(lookups_.size() + 1);
        lookups_.push_back({query, max_len, id});
        callbacks_.emplace(id, Callback(callback));
        *guid = com::AllocCoTaskMemString(id);
        changed_.notify_all();
        return com::S_OK;
    }
    com::HRESULT CancelLookup(const wchar_t* guid) override {
        std::lock_guard lock(mutex_);
        cancelled_.push_back(guid);
        callbacks_.erase(guid);
        changed_.notify_all();
        return com::S_OK;
    }

    // Waits until `count` lookups have come.
    std::vector<Lookup> AwaitLookups(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return lookups_.size() >= count; });
        return lookups_;
    }
    std::vector<std::wstring> AwaitCancelled(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return cancelled_.size() >= count; });
        return cancelled_;
    }
    // Answers from a thread of the add-in, also for a lookup it was told to forget, as an answer
    // already on its way would.
    static void Answer(const std::wstring& id, const std::vector<Person>& people,
                       const Callback& callback) {
        std::vector<com::OutlookContact> records(people.size(), com::OutlookContact{});
        for (std::size_t i = 0; i < people.size(); ++i) {
            records[i].EntryId = const_cast<wchar_t*>(people[i].id.c_str());
            records[i].FullName = const_cast<wchar_t*>(people[i].name.c_str());
            if (!people[i].mobile.empty())
                records[i].MobileTelephoneNumber = const_cast<wchar_t*>(people[i].mobile.c_str());
        }
        std::thread([&] {
            const auto count = static_cast<std::uint32_t>(records.size());
            callback->LookupSuccess(id.c_str(), count, count, records.data());
        }).join();
    }
    Callback CallbackOf(const std::wstring& id) {
        std::lock_guard lock(mutex_);
        return callbacks_.at(id);
    }
    void Refuse() {
        std::lock_guard lock(mutex_);
        refuse_ = true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Lookup> lookups_;
    std::vector<std::wstring> cancelled_;
    std::map<std::wstring, Callback> callbacks_;
    bool refuse_ = false;
};

struct StoreAnswer {
    std::vector<std::wstring> ids;
    std::wstring query;
    bool operator==(const StoreAnswer&) const = default;
};

// The stores' worker threads now alive in this process.
std::size_t WorkerThreads() { return testsupport::ThreadsNamed("contact store"); }

struct OutlookContactStoreTest : ::testing::Test {
    OutlookContactStoreTest() { Publish(); }

    void Publish() { table->Register(com::kOutlookLookupItemName, addIn.Get(), &cookie); }
    std::unique_ptr<mdl::OutlookContactStore> MakeStore(std::chrono::milliseconds timeLimit) {
        return std::make_unique<mdl::OutlookContactStore>(
            mdl::OutlookContactStore::Options{.applicationName = L"Dialcraft",
                                              .registryFile = dir.Path() / "registry.json",
                                              .lookupTimeLimit = timeLimit,
                                              .objectTable = [table = table] { return table; }});
    }
    mdl::IContactStore::ResultSlot Recorder() {
        return [this](const std::vector<mdl::store::Contact>& results, const std::wstring& query) {
            StoreAnswer answer{{}, query};
            for (const auto& contact : results) answer.ids.push_back(contact.id);
            answers.push_back(answer);
        };
    }
    bool AwaitAnswers(std::size_t count) {
        return loop.RunUntil([&] { return answers.size() >= count; }, 5s);
    }

    testsupport::VirtualEventLoop loop;
    com::ComPtr<MailClientAddIn> addIn{new MailClientAddIn};
    std::shared_ptr<com::InProcessObjectTable> table =
        std::make_shared<com::InProcessObjectTable>();
    std::uint32_t cookie = 0;
    testsupport::TempDir dir;
    std::unique_ptr<mdl::OutlookContactStore> store = MakeStore(10s);
    std::vector<StoreAnswer> answers;
};

TEST_F(OutlookContactStoreTest, ANameIsLookedUpWithTheNameFilterAndAnswered) {
    boost::signals2::scoped_connection c = store->LookupByName(L"o'brien", Recorder());
    const auto lookups = addIn->AwaitLookups(1);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].query, mdl::outlook::BuildNameFilter(L"o'brien"));
    EXPECT_EQ(lookups[0].maximum, 20u);
    MailClientAddIn::Answer(lookups[0].id, {{L"e1", L"Ann O'Brien", L""}},
                            addIn->CallbackOf(lookups[0].id));
    ASSERT_TRUE(AwaitAnswers(1));
    EXPECT_EQ(answers[0], (StoreAnswer{{L"e1"}, L"o'brien"}));
}

// An account makes a store for each contact list, most never asked: the worker comes with the
// first lookup.
TEST_F(OutlookContactStoreTest, TheWorkerThreadIsMadeByTheFirstLookup) {
    const std::size_t before = WorkerThreads();
    auto unasked = MakeStore(10s);
    EXPECT_EQ(WorkerThreads(), before);
    boost::signals2::scoped_connection c = unasked->LookupByName(L"ann", Recorder());
    ASSERT_EQ(addIn->AwaitLookups(1).size(), 1u);
    EXPECT_EQ(WorkerThreads(), before + 1);
    MailClientAddIn::Answer(L"lookup-1", {{L"e1", L"Ann", L""}}, addIn->CallbackOf(L"lookup-1"));
    ASSERT_TRUE(AwaitAnswers(1));
    EXPECT_EQ(answers[0], (StoreAnswer{{L"e1"}, L"ann"}));
    unasked.reset();
    EXPECT_EQ(WorkerThreads(), before);
}

// A number lookup asks for up to 1000 contacts and keeps only those whose own numbers match.
TEST_F(OutlookContactStoreTest, ANumberAnswerKeepsOnlyContactsWithTheNumber) {
    boost::signals2::scoped_connection c = store->LookupByNumber(L"+46 70 123 45 67", Recorder());
    const auto lookups = addIn->AwaitLookups(1);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].query, mdl::outlook::BuildNumberFilter(L"+46 70 123 45 67"));
    EXPECT_EQ(lookups[0].maximum, 1000u);
    MailClientAddIn::Answer(lookups[0].id,
                            {{L"e1", L"Anna", L"+46 (0)70-123 45 67"}, {L"e2", L"Bo", L""}},
                            addIn->CallbackOf(lookups[0].id));
    ASSERT_TRUE(AwaitAnswers(1));
    EXPECT_EQ(answers[0], (StoreAnswer{{L"e1"}, L"+46 70 123 45 67"}));
}

// Nothing to look for is answered at once with nothing and an empty query, without asking the
// add-in.
TEST_F(OutlookContactStoreTest, NothingToLookForIsAnsweredEmpty) {
    boost::signals2::scoped_connection a = store->LookupByName(L"", Recorder());
    ASSERT_TRUE(AwaitAnswers(1));
    boost::signals2::scoped_connection b = store->LookupByNumber(L"()- ", Recorder());
    ASSERT_TRUE(AwaitAnswers(3)) << "both connected slots hear the second answer";
    EXPECT_EQ(answers[0], (StoreAnswer{{}, L""}));
    EXPECT_EQ(answers[2], (StoreAnswer{{}, L""}));
    EXPECT_TRUE(addIn->AwaitLookups(0).empty());
}

// A newer lookup cancels the pending one at the add-in; an answer that still comes for it is
// dropped.
TEST_F(OutlookContactStoreTest, ANewerLookupSupersedesThePendingOne) {
    boost::signals2::scoped_connection a = store->LookupByName(L"a", Recorder());
    addIn->AwaitLookups(1);
    const auto firstCallback = addIn->CallbackOf(L"lookup-1");
    boost::signals2::scoped_connection b = store->LookupByName(L"an", Recorder());
    const auto lookups = addIn->AwaitLookups(2);
    ASSERT_EQ(lookups.size(), 2u);
    EXPECT_EQ(addIn->AwaitCancelled(1), std::vector<std::wstring>{L"lookup-1"});

    MailClientAddIn::Answer(L"lookup-1", {{L"e0", L"Al", L""}}, firstCallback);
    MailClientAddIn::Answer(L"lookup-2", {{L"e1", L"Anna", L""}}, addIn->CallbackOf(L"lookup-2"));
    ASSERT_TRUE(AwaitAnswers(2)) << "both slots are still connected";
    EXPECT_EQ(answers[0], (StoreAnswer{{L"e1"}, L"an"}));
    EXPECT_EQ(answers[1], answers[0]);
}

// Failures reach the caller as answers with nothing in them, carrying the looked-up text.
TEST_F(OutlookContactStoreTest, FailuresAreAnsweredWithNothing) {
    table->Revoke(cookie);
    EXPECT_FALSE(store->IsAvailable());
    boost::signals2::scoped_connection a = store->LookupByName(L"anna", Recorder());
    ASSERT_TRUE(AwaitAnswers(1)) << "no add-in";
    EXPECT_EQ(answers[0], (StoreAnswer{{}, L"anna"}));

    Publish();
    EXPECT_TRUE(store->IsAvailable());
    addIn->Refuse();
    boost::signals2::scoped_connection b = store->LookupByNumber(L"12345", Recorder());
    ASSERT_TRUE(AwaitAnswers(3)) << "the add-in refuses the lookup";
    EXPECT_EQ(answers[2], (StoreAnswer{{}, L"12345"}));
}

// A lookup the add-in never answers is cancelled and answered with nothing after the time
// limit, so a caller that waits for one answer goes on.
TEST_F(OutlookContactStoreTest, AnUnansweredLookupIsAnsweredEmptyAfterTheTimeLimit) {
    store = MakeStore(200ms);
    boost::signals2::scoped_connection a = store->LookupByName(L"anna", Recorder());
    addIn->AwaitLookups(1);
    ASSERT_TRUE(AwaitAnswers(1));
    EXPECT_EQ(answers[0], (StoreAnswer{{}, L"anna"}));
    EXPECT_EQ(addIn->AwaitCancelled(1), std::vector<std::wstring>{L"lookup-1"});
}

TEST_F(OutlookContactStoreTest, DestroyingTheStoreCancelsItsPendingLookup) {
    boost::signals2::scoped_connection a = store->LookupByName(L"anna", Recorder());
    addIn->AwaitLookups(1);
    const auto callback = addIn->CallbackOf(L"lookup-1");
    a.disconnect();
    store.reset();
    EXPECT_EQ(addIn->AwaitCancelled(1), std::vector<std::wstring>{L"lookup-1"});
    MailClientAddIn::Answer(L"lookup-1", {{L"e1", L"Anna", L""}}, callback);
    loop.RunPending();
    EXPECT_TRUE(answers.empty());
}

// The switch writes the add-in's keys into the registry the mail client loads its add-ins from,
// and takes back only those keys.
TEST_F(OutlookContactStoreTest, TheIntegrationIsSwitchedThroughTheMailClientsRegistry) {
    const std::string office = "HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\";
    const std::string addin = office + "Outlook\\Addins\\Lumbrix.Connect.1";
    const std::string other = office + "Outlook\\Addins\\Other.Connect.1";
    const std::vector<std::string> smartTags = {
        office + "Common\\Smart Tag\\Recognizers\\{99282437-9DB7-4AFA-BE22-0619927CCBF8}",
        office + "Common\\Smart Tag\\Actions\\{C6234B41-B77A-4CA2-BCA9-21A547E14CC1}"};
    const auto file = dir.Path() / "registry.json";
    {
        com::RegistryStore registry(file);
        registry.SetValue(other, "LoadBehavior", std::uint32_t{3});
        registry.Save();
    }
    EXPECT_EQ(store->GetName(), L"Microsoft Outlook");
    EXPECT_FALSE(store->IsEnabled());

    ASSERT_TRUE(store->SetEnabled(true));
    EXPECT_TRUE(store->IsEnabled());
    {
        const com::RegistryStore registry(file);
        using Value = com::RegistryStore::Value;
        EXPECT_EQ(registry.GetValue(addin, "LoadBehavior"), Value(std::uint32_t{3}));
        EXPECT_EQ(registry.GetValue(addin, "CommandLineSafe"), Value(std::uint32_t{0}));
        EXPECT_EQ(registry.GetValue(addin, "FriendlyName"), Value("Dialcraft Outlook Addin"));
        EXPECT_EQ(registry.GetValue(addin, "Description"), Value("Dialcraft Outlook Addin"));
        for (const auto& key : smartTags) EXPECT_TRUE(registry.KeyExists(key)) << key;
    }

    ASSERT_TRUE(store->SetEnabled(false));
    EXPECT_FALSE(store->IsEnabled());
    const com::RegistryStore registry(file);
    EXPECT_FALSE(registry.KeyExists(addin));
    for (const auto& key : smartTags) EXPECT_FALSE(registry.KeyExists(key)) << key;
    EXPECT_TRUE(registry.KeyExists(other));
}

TEST_F(OutlookContactStoreTest, ARegistryThatIsNoRegistryIsLeftAloneAndSwitchesNothing) {
    const auto file = dir.Path() / "registry.json";
    std::ofstream(file) << "{ broken";
    EXPECT_FALSE(store->SetEnabled(true));
    EXPECT_FALSE(store->IsEnabled());
    EXPECT_FALSE(store->SetEnabled(false));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "{ broken");
}

}  // namespace
