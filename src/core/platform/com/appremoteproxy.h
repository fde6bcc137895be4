#pragma once

#include <memory>
#include <set>
#include <string>

#include <sdbus-c++/IProxy.h>

#include "platform/com/comobject.h"
#include "platform/com/iappremote.h"
#include "platform/com/ilumbrixresources.h"
#include "platform/com/itemnamemap.h"

namespace com {

// The program's published object as seen from another process: each call is one bus call that
// fails after the contract's time-out. It answers only the interfaces the remote object
// exposes, so a program without the texts interface looks like one here.
class AppRemoteProxy final : public ComObject<IAppRemote, ILumbrixResources> {
public:
    AppRemoteProxy(std::shared_ptr<sdbus::IConnection> connection, const BusAddress& address,
                   std::set<std::string> busInterfaces);

    HRESULT QueryInterface(const GUID& iid, void** object) override;

    HRESULT GetStatus(tagStatus* status) override;
    HRESULT PlaceCall(const wchar_t* number) override;
    HRESULT PlaceCallUsingAnswerPlace(const wchar_t* number, const wchar_t* label) override;
    HRESULT GetAnswerPlaces(int* len, OutlookAnswerPlace** ap) override;
    HRESULT GetStringResources(int* count, OutlookStringResource** resources) override;

private:
    std::shared_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> proxy_;
    std::set<std::string> busInterfaces_;
};

}  // namespace com
