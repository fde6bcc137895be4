#include "engine/contacts/outlookcontactstore.h"

#include <fstream>

#include "engine/contacts/outlookcontactstoreimpl.h"
#include "engine/contacts/runningobjecttable.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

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
              options_.lookupTimeLimit);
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
    return RunningObjectTable::Instance().GetObjectByDisplayName(kDisplayName) != nullptr;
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
