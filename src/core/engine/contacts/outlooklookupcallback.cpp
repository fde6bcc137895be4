#include "engine/contacts/outlooklookupcallback.h"

#include "engine/contacts/ioutlooklookup.h"
#include "engine/contacts/outlookcontactstoreimpl.h"
#include "engine/contacts/outlookfilters.h"

namespace mdl {

OutlookLookupCallback::OutlookLookupCallback(std::weak_ptr<OutlookContactStoreImpl> worker,
                                             std::shared_ptr<orlisk::IEventLoop::Handle> workerLoop)
    : worker_(std::move(worker)), workerLoop_(std::move(workerLoop)) {}

std::int32_t OutlookLookupCallback::LookupSuccess(const std::wstring& guid, std::uint32_t,
                                                  const std::vector<OutlookContact>& res) {
    std::vector<store::Contact> contacts;
    contacts.reserve(res.size());
    for (const OutlookContact& contact : res) contacts.push_back(outlook::ToContact(contact));
    workerLoop_->Post([worker = worker_, guid, contacts = std::move(contacts)] {
        if (auto live = worker.lock()) live->OnLookupSuccess(guid, contacts);
    });
    return IOutlookLookup::kOk;
}

std::int32_t OutlookLookupCallback::LookupFailure(const std::wstring& guid, std::int32_t hr) {
    workerLoop_->Post([worker = worker_, guid, hr] {
        if (auto live = worker.lock()) live->OnLookupFailure(guid, hr);
    });
    return IOutlookLookup::kOk;
}

}  // namespace mdl
