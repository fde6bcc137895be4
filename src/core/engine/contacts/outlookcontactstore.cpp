/*
 * Runs contact searches in the mail client for an owner thread and switches the integration on or
 * off in the registry file. A lookup is numbered and posted to a worker thread, where
 * OutlookContactStoreImpl carries it out; its callbacks post the answer back to the owner's loop,
 * and the result signal fires there. Construction takes a handle from the current event loop, so
 * it needs one on the owner's thread. The availability and registry calls do their work on the
 * calling thread, without the worker.
 */
#include "engine/contacts/outlookcontactstore.h"

#include <exception>
#include <stdexcept>

#include "engine/contacts/outlookcontactstoreimpl.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/busmodule.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/registrystore.h"
#include "platform/ibusmodule.h"

namespace mdl {
namespace {

orlisk::LogChannel channel(L"engine");

// The mail client loads the add-in at its start while this key is there; the smart-tag keys
// make it load the add-in's recognizer and action. Nothing but these keys is touched.
constexpr char kAddinKey[] =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Outlook\\Addins\\Lumbrix.Connect.1";
constexpr const char* kSmartTagKeys[] = {
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Common\\Smart "
    "Tag\\Recognizers\\{99282437-9DB7-4AFA-BE22-0619927CCBF8}",
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Common\\Smart "
    "Tag\\Actions\\{C6234B41-B77A-4CA2-BCA9-21A547E14CC1}",
};

// Runs `call` on the owner's loop while the store lives.
template <class Call>
void ToOwner(const std::shared_ptr<orlisk::IEventLoop::Handle>& owner,
             const std::weak_ptr<OutlookContactStore*>& self, Call call) {
    // The lock keeps only the pointer cell alive, not the store it points to. The store must
    // therefore be destroyed on the owner's thread, where it cannot go away between the lock and
    // the end of `call`.
    owner->Post([self, call = std::move(call)] {
        if (auto store = self.lock()) call(**store);
    });
}

// The table on the session bus, through the bus module, opened by the first lookup or
// availability check: a bus that goes away is logged, and lookups then fail.
std::shared_ptr<com::IObjectTable> SessionBusTable() {
    // Both users of the table factory, IsAvailable and FindLookup, catch std::exception, so a
    // missing bus module ends as a logged warning there.
    const orlisk::IBusModule* bus = orlisk::BusModule();
    if (bus == nullptr) throw std::runtime_error("the bus module cannot be loaded");
    return bus->OpenSessionObjectTable([](const std::string& reason) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"Mail client lookup, " << orlisk::Utf8ToWideString(reason);
    });
}

}  // namespace

// The lambda that builds impl_ runs during construction and reads options_ and self_, so both must
// stay declared before impl_ in the class. The callbacks hold the loop handle and a weak pointer
// instead of `this`, because tasks on the worker share impl_ and can outlast the store.
OutlookContactStore::OutlookContactStore(Options options)
    : options_(std::move(options)),
      self_(std::make_shared<OutlookContactStore*>(this)),
      impl_([this] {
          auto owner = orlisk::IEventLoop::CurrentFor("OutlookContactStore").GetHandle();
          std::weak_ptr<OutlookContactStore*> self = self_;
          return std::make_shared<OutlookContactStoreImpl>(
              [owner, self](const std::vector<store::Contact>& results, const std::wstring& query) {
                  // The results and the query are captured by value, since the worker's references
                  // need not last until the owner's loop runs the task.
                  ToOwner(owner, self, [results, query](OutlookContactStore& store) {
                      store.OnSuccess(results, query);
                  });
              },
              [owner, self](const std::wstring& text, std::int32_t code,
                            const std::wstring& query) {
                  ToOwner(owner, self, [text, code, query](OutlookContactStore& store) {
                      store.OnFailure(text, code, query);
                  });
              },
              TableMaker(options_), options_.lookupTimeLimit);
      }()) {}

OutlookContactStore::~OutlookContactStore() {
    // Dropping self_ first makes answers still queued on the owner's loop find nothing. The stop
    // task has its own reference to the impl, so the object outlasts this destructor if the
    // bounded wait ends early. Without a lookup there is no worker and nothing to cancel.
    self_.reset();
    if (worker_) worker_->Stop([impl = impl_] { impl->Shutdown(); });
}

boost::signals2::connection OutlookContactStore::LookupByName(const std::wstring& text,
                                                              ResultSlot slot) {
    // Posting before connecting loses no answer when called on the owner's thread: the answer is
    // queued on that thread's loop, behind this call. One signal serves all lookups, so a slot
    // also hears later results until it is disconnected, and the query argument tells them apart.
    Post([text](OutlookContactStoreImpl& impl) { impl.LookupByName(text); });
    return result_.connect(std::move(slot));
}

boost::signals2::connection OutlookContactStore::LookupByNumber(const std::wstring& number,
                                                                ResultSlot slot) {
    Post([number](OutlookContactStoreImpl& impl) { impl.LookupByNumber(number); });
    return result_.connect(std::move(slot));
}

void OutlookContactStore::Post(std::function<void(OutlookContactStoreImpl&)> lookup) {
    // If lookups 1, 2 and 3 are posted while the worker is busy, newest_ is 3 when it takes 1 and
    // 2, so both are skipped and 3 runs. A skipped lookup gets no answer of its own. The counter
    // is shared, so a queued task can read it without the store.
    const std::uint64_t number = ++*newest_;
    if (!worker_)
        worker_ = std::make_unique<orlisk::LoopThread>("contact store", options_.workerWait);
    worker_->Post([impl = impl_, newest = newest_, number, lookup = std::move(lookup)] {
        if (number == newest->load()) lookup(*impl);
    });
}

bool OutlookContactStore::IsAvailable() {
    try {
        // A factory that throws leaves availability_ null, so the next call tries again.
        if (!availability_) availability_ = TableMaker(options_)();
    } catch (const std::exception& error) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"Mail client lookup not reachable: " << orlisk::Utf8ToWideString(error.what());
        return false;
    }
    com::ComPtr<com::IUnknown> object;
    return availability_ &&
           com::Succeeded(availability_->GetObject(com::kOutlookLookupItemName, &object));
}

OutlookContactStore::TableFactory OutlookContactStore::TableMaker(const Options& options) {
    return options.objectTable ? options.objectTable : TableFactory(&SessionBusTable);
}

bool OutlookContactStore::IsEnabled() {
    if (options_.registryFile.empty()) return false;
    try {
        // The registry file is opened anew on each call and nothing is cached here. A failure to
        // read it is logged and reported as switched off.
        return com::RegistryStore(options_.registryFile).KeyExists(kAddinKey);
    } catch (const std::exception& error) {
        ORLISK_LOG(channel, orlisk::sev::error)
            << L"OutlookContactStore::IsEnabled: " << orlisk::Utf8ToWideString(error.what());
        return false;
    }
}

bool OutlookContactStore::SetEnabled(bool enabled) {
    if (options_.registryFile.empty()) return false;
    try {
        com::RegistryStore registry(options_.registryFile);
        if (enabled) {
            const std::string description =
                orlisk::ToNarrowString(options_.applicationName) + " Outlook Addin";
            registry.CreateKey(kAddinKey);
            registry.SetValue(kAddinKey, "CommandLineSafe", std::uint32_t{0});
            registry.SetValue(kAddinKey, "Description", description);
            registry.SetValue(kAddinKey, "FriendlyName", description);
            registry.SetValue(kAddinKey, "LoadBehavior", std::uint32_t{3});
            for (const char* key : kSmartTagKeys) registry.CreateKey(key);
        } else {
            registry.DeleteKey(kAddinKey);
            // A smart-tag key that has subkeys is left in place, so that what is stored beneath it
            // is not lost.
            for (const char* key : kSmartTagKeys)
                if (registry.SubKeys(key).empty()) registry.DeleteKey(key);
        }
        // Save comes last: an exception in an earlier step skips it and the caller gets false.
        registry.Save();
        return true;
    } catch (const std::exception& error) {
        ORLISK_LOG(channel, orlisk::sev::error)
            << L"OutlookContactStore::SetEnabled: " << orlisk::Utf8ToWideString(error.what());
        return false;
    }
}

void OutlookContactStore::OnSuccess(const std::vector<store::Contact>& results,
                                    const std::wstring& query) {
    result_(results, query);
}

void OutlookContactStore::OnFailure(const std::wstring& text, std::int32_t code,
                                    const std::wstring& query) {
    // The code is logged as unsigned because a failing HRESULT has its top bit set and would
    // otherwise show as a negative number. The empty result that follows gives waiting slots an
    // answer.
    ORLISK_LOG(channel, orlisk::sev::error) << L"Couldnt do outlook search, error: " << text
                                            << L", " << static_cast<std::uint32_t>(code);
    result_({}, query);
}

}  // namespace mdl
