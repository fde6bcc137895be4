#pragma once

#include "platform/com/iunknown.h"

namespace com {

// The connection interface through which the mail client drives an add-in it loaded.
class IDTExtensibility2 : public IUnknown {
public:
    static inline const GUID kIid = GuidFromString("{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}");

    // The mode the add-in was loaded in.
    static constexpr int kConnectAtStartup = 1;

    virtual HRESULT OnConnection(IUnknown* application, int connectMode, IUnknown* addInInst) = 0;
    virtual HRESULT OnDisconnection(int removeMode) = 0;
    virtual HRESULT OnAddInsUpdate() = 0;
    virtual HRESULT OnStartupComplete() = 0;
    virtual HRESULT OnBeginShutdown() = 0;

protected:
    ~IDTExtensibility2() = default;
};

}  // namespace com
