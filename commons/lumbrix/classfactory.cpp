#include "lumbrix/classfactory.h"

#include "platform/com/comerror.h"

namespace lumbrix {

com::HRESULT ClassFactory::CreateInstance(com::IUnknown* outer, const com::GUID& iid,
                                          void** object) {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (outer) return com::CLASS_E_NOAGGREGATION;
    return com::HResultOf([&] {
        const com::ComPtr<com::IUnknown> made = maker_();
        return made->QueryInterface(iid, object);
    });
}

com::HRESULT ClassFactory::LockServer(bool lock) {
    if (lock)
        LumbrixModule::Instance().Lock();
    else
        LumbrixModule::Instance().Unlock();
    return com::S_OK;
}

}  // namespace lumbrix
