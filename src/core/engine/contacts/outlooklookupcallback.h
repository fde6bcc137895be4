#pragma once

#include <memory>

#include "engine/contacts/ioutlooklookupcallback.h"
#include "platform/ieventloop.h"

namespace mdl {

class OutlookContactStoreImpl;

// The contact store's side of a lookup: the add-in calls it on its own thread; the records are
// copied there and the answer continues on the store's worker loop, in turn with the lookups.
// Once the worker has gone, answers are dropped.
class OutlookLookupCallback final : public IOutlookLookupCallback {
public:
    OutlookLookupCallback(std::weak_ptr<OutlookContactStoreImpl> worker,
                          std::shared_ptr<orlisk::IEventLoop::Handle> workerLoop);

    std::int32_t LookupSuccess(const std::wstring& guid, std::uint32_t total_len,
                               const std::vector<OutlookContact>& res) override;
    std::int32_t LookupFailure(const std::wstring& guid, std::int32_t hr) override;

private:
    std::weak_ptr<OutlookContactStoreImpl> worker_;
    std::shared_ptr<orlisk::IEventLoop::Handle> workerLoop_;
};

}  // namespace mdl
