#include "lumbrix/classfactory.h"

#include <exception>

#include "platform/com/comerror.h"

namespace lumbrix {

com::HRESULT ClassFactory::CreateInstance(com::IUnknown* outer, const com::GUID& iid,
                                          void** object) {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (outer) return com::CLASS_E_NOAGGREGATION;
    try {
        const com::ComPtr<com::IUnknown> made = maker_();
        return made->QueryInterface(iid, object);
    } catch (const com::_com_error& error) {
        return error.Error();
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return com::E_FAIL;
    }
}

com::HRESULT ClassFactory::LockServer(bool lock) {
    if (lock)
        LumbrixModule::Instance().Lock();
    else
        LumbrixModule::Instance().Unlock();
    return com::S_OK;
}

}  // namespace lumbrix
