#pragma once

#include "platform/com/iunknown.h"

namespace com {

// The connection interface through which the mail client drives an add-in it loaded.
class IDTExtensibility2 : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}");

    // The mode the add-in was loaded in: later, from the user's add-in list, or with the
    // mail client's start.
    static constexpr int kConnectAfterStartup = 0;
    static constexpr int kConnectAtStartup = 1;
    // Why the add-in is disconnected: the mail client shuts down, or the user unloaded it.
    static constexpr int kDisconnectHostShutdown = 0;
    static constexpr int kDisconnectUserClosed = 1;

    virtual HRESULT OnConnection(IUnknown* application, int connectMode, IUnknown* addInInst) = 0;
    virtual HRESULT OnDisconnection(int removeMode) = 0;
    virtual HRESULT OnAddInsUpdate() = 0;
    virtual HRESULT OnStartupComplete() = 0;
    virtual HRESULT OnBeginShutdown() = 0;

protected:
    ~IDTExtensibility2() = default;
};

}  // namespace com
