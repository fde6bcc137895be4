#pragma once

#include <functional>

#include "lumbrix/lumbrixmodule.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/iclassfactory.h"

namespace lumbrix {

// The factory DllGetClassObject hands out for one of the add-in's classes. Objects are made
// plain: none of the classes is aggregated by its hosts.
class ClassFactory final : public com::ComObject<com::IClassFactory> {
public:
    // Makes one object with its first reference; may throw com::_com_error or anything else.
    using Maker = std::function<com::ComPtr<com::IUnknown>()>;

    explicit ClassFactory(Maker maker) : maker_(std::move(maker)) {}

    com::HRESULT CreateInstance(com::IUnknown* outer, const com::GUID& iid, void** object) override;
    com::HRESULT LockServer(bool lock) override;

private:
    Maker maker_;
    LumbrixModule::ObjectLock lock_;
};

}  // namespace lumbrix
