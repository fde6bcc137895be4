#pragma once

#include "lumbrix/app.h"
#include "lumbrix/lumbrixmodule.h"
#include "lumbrix/outlooklookup.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/idtextensibility2.h"
#include "platform/com/ioutlookapplication.h"

namespace lumbrix {

// The add-in as the mail client connects it: while connected, the contact search is published
// for the program and hears of the mail client's searches. Uses the module's application
// client, which outlives it. Lives on the mail client's loop.
class Connect final : public com::ComObject<com::IDTExtensibility2> {
public:
    explicit Connect(App& app);
    ~Connect() override;

    com::HRESULT OnConnection(com::IUnknown* application, int connectMode,
                              com::IUnknown* addInInst) override;
    com::HRESULT OnDisconnection(int removeMode) override;
    com::HRESULT OnAddInsUpdate() override { return com::S_OK; }
    com::HRESULT OnStartupComplete() override { return com::S_OK; }
    com::HRESULT OnBeginShutdown() override { return com::S_OK; }

private:
    App& app_;
    com::ComPtr<com::IOutlookApplication> application_;
    com::ComPtr<OutlookLookup> lookup_;
    LumbrixModule::ObjectLock lock_;
};

}  // namespace lumbrix
