#pragma once

#include <memory>

#include "platform/com/comobject.h"
#include "platform/com/ioutlooklookupcallback.h"
#include "platform/ieventloop.h"

namespace mdl {

class OutlookContactStoreImpl;

// The contact store's side of a lookup: the add-in's answer arrives on the thread that serves
// the store's connection to it; the records are copied there and the answer continues on the
// store's worker loop, in turn with the lookups. Once the worker has gone, answers are dropped.
class OutlookLookupCallback final : public com::ComObject<com::IOutlookLookupCallback> {
public:
    OutlookLookupCallback(std::weak_ptr<OutlookContactStoreImpl> worker,
                          std::shared_ptr<orlisk::IEventLoop::Handle> workerLoop);

    com::HRESULT LookupSuccess(const wchar_t* guid, std::uint32_t res_len, std::uint32_t total_len,
                               const com::OutlookContact* res) override;
    com::HRESULT LookupFailure(const wchar_t* guid, com::HRESULT hr) override;

private:
    std::weak_ptr<OutlookContactStoreImpl> worker_;
    std::shared_ptr<orlisk::IEventLoop::Handle> workerLoop_;
};

}  // namespace mdl
