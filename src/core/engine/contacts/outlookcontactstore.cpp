#include "engine/contacts/outlookcontactstore.h"

#include <exception>
#include <fstream>
#include <thread>

#include <sdbus-c++/Error.h>
#include <sdbus-c++/IConnection.h>

#include "engine/contacts/outlookcontactstoreimpl.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/com/busobjecttable.h"
#include "platform/com/itemnamemap.h"

namespace mdl {
namespace {

orlisk::LogChannel channel(L"engine");

// Runs `call` on the owner's loop while the store lives.
template <class Call>
void ToOwner(const std::shared_ptr<orlisk::IEventLoop::Handle>& owner,
             const std::weak_ptr<OutlookContactStore*>& self, Call call) {
    owner->Post([self, call = std::move(call)] {
        if (auto store = self.lock()) call(**store);
    });
}

// The table on a session bus connection served by a thread of its own: the add-in's answers
// arrive there, so the worker may wait for a reply while they come. A bus that goes away ends
// the thread (logged) instead of the program; lookups then fail.
class SessionBus {
public:
    SessionBus()
        : connection_(sdbus::createSessionBusConnection()),
          thread_([connection = connection_] {
              try {
                  connection->enterEventLoop();
              } catch (const sdbus::Error& error) {
                  ORLISK_LOG(channel, orlisk::sev::warning)
                      << L"Session bus lost: " << orlisk::Utf8ToWideString(error.getMessage());
              }
          }),
          table_(connection_) {}
    ~SessionBus() {
        try {
            connection_->leaveEventLoop();
        } catch (const sdbus::Error&) {
            // The loop has ended already.
        }
        thread_.join();
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    com::BusObjectTable& Table() { return table_; }

private:
    std::shared_ptr<sdbus::IConnection> connection_;
    std::thread thread_;
    com::BusObjectTable table_;
};

std::shared_ptr<com::IObjectTable> SessionBusTable() {
    auto bus = std::make_shared<SessionBus>();
    return std::shared_ptr<com::IObjectTable>(bus, &bus->Table());
}

}  // namespace

OutlookContactStore::OutlookContactStore(Options options)
    : options_(std::move(options)),
      self_(std::make_shared<OutlookContactStore*>(this)),
      impl_([this] {
          auto owner = orlisk::IEventLoop::CurrentFor("OutlookContactStore").GetHandle();
          std::weak_ptr<OutlookContactStore*> self = self_;
          return std::make_shared<OutlookContactStoreImpl>(
              [owner, self](const std::vector<store::Contact>& results, const std::wstring& query) {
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
      }()),
      worker_("contact store", options_.workerWait) {}

OutlookContactStore::~OutlookContactStore() {
    self_.reset();
    worker_.Stop([impl = impl_] { impl->Shutdown(); });
}

boost::signals2::connection OutlookContactStore::LookupByName(const std::wstring& text,
                                                              ResultSlot slot) {
    worker_.Post([impl = impl_, text] { impl->LookupByName(text); });
    return result_.connect(std::move(slot));
}

boost::signals2::connection OutlookContactStore::LookupByNumber(const std::wstring& number,
                                                                ResultSlot slot) {
    worker_.Post([impl = impl_, number] { impl->LookupByNumber(number); });
    return result_.connect(std::move(slot));
}

bool OutlookContactStore::IsAvailable() {
    try {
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
    std::error_code error;
    return !options_.registrationFile.empty() &&
           std::filesystem::exists(options_.registrationFile, error);
}

bool OutlookContactStore::SetEnabled(bool enabled) {
    if (options_.registrationFile.empty()) return false;
    std::error_code error;
    if (!enabled) {
        std::filesystem::remove(options_.registrationFile, error);
        return !error;
    }
    std::filesystem::create_directories(options_.registrationFile.parent_path(), error);
    std::ofstream out(options_.registrationFile, std::ios::trunc);
    const std::string description =
        orlisk::ToNarrowString(options_.applicationName) + " Outlook Addin";
    out << "[Lumbrix.Connect.1]\nCommandLineSafe=0\nDescription=" << description
        << "\nFriendlyName=" << description << "\nLoadBehavior=3\n";
    out.close();
    return static_cast<bool>(out);
}

void OutlookContactStore::OnSuccess(const std::vector<store::Contact>& results,
                                    const std::wstring& query) {
    result_(results, query);
}

void OutlookContactStore::OnFailure(const std::wstring& text, std::int32_t code,
                                    const std::wstring& query) {
    ORLISK_LOG(channel, orlisk::sev::error) << L"Couldnt do outlook search, error: " << text
                                            << L", " << static_cast<std::uint32_t>(code);
    result_({}, query);
}

}  // namespace mdl
