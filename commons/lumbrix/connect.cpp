#include "lumbrix/connect.h"

#include <exception>

#include "platform/com/comerror.h"

namespace lumbrix {

namespace {

template <typename Work>
com::HRESULT Guarded(Work&& work) {
    try {
        work();
        return com::S_OK;
    } catch (const com::_com_error& error) {
        return error.Error();
    } catch (const std::exception&) {
        return com::E_FAIL;
    }
}

}  // namespace

Connect::Connect(App& app) : app_(app), lookup_(new OutlookLookup) {}

Connect::~Connect() {
    if (application_) OnDisconnection(0);
}

com::HRESULT Connect::OnConnection(com::IUnknown* application, int, com::IUnknown*) {
    return Guarded([&] {
        application_.Reset();
        if (application) com::ComPtr<com::IUnknown>(application).As(&application_);
        lookup_->SetApplication(application_.Get());
        lookup_->Register(app_.GetObjectTable());
    });
}

com::HRESULT Connect::OnDisconnection(int) {
    return Guarded([&] {
        const auto application = std::move(application_);
        lookup_->Unregister();
    });
}

}  // namespace lumbrix
