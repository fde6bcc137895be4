#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/answerplaceinfo.h"
#include "platform/com/comobject.h"
#include "platform/com/iappremote.h"
#include "platform/com/ilumbrixresources.h"
#include "platform/com/iobjecttable.h"

namespace sip {
class NameAddr;
}
namespace mdl {
class ICallManager;
class ILocalCallManager;
}  // namespace mdl

// The object the mail-client add-in drives the running program through: the sign-in state,
// calls placed here or through one of the user's answer places, the provisioned answer places
// and the texts the add-in shows. Published in the object table under its item name by
// RemoteHandler. Calls arrive on the GUI thread (the bus connection is dispatched there) and
// reach the account and the call managers directly.
class AppRemote final : public com::ComObject<com::IAppRemote, com::ILumbrixResources> {
public:
    // Where the object finds the account's services; each is asked afresh on every call.
    struct Services {
        std::function<bool()> signedIn;
        // The account's SIP domain completes bare numbers and user names; text the SIP stack
        // cannot parse throws sip::ParseException.
        std::function<sip::NameAddr(const std::wstring& number)> toNameAddr;
        std::function<mdl::ILocalCallManager*()> localCalls;
        // Shows and raises the main window.
        std::function<void()> showMainWindow;
        // A call coordinator of its own for one call through an answer place, so the user's
        // choice for the next dialled call stays as it is.
        std::function<std::unique_ptr<mdl::ICallManager>()> makeCallManager;
        std::function<std::vector<mdl::AnswerPlaceInfo>()> answerPlaces;
    };

    // The add-in's texts, ids 100 to 109, in this order (never translated).
    static const std::vector<std::pair<std::int32_t, std::wstring>>& GetStringResourceTable();

    explicit AppRemote(Services services);

    com::HRESULT GetStatus(com::tagStatus* status) override;
    com::HRESULT PlaceCall(const wchar_t* number) override;
    com::HRESULT PlaceCallUsingAnswerPlace(const wchar_t* number, const wchar_t* label) override;
    com::HRESULT GetAnswerPlaces(int* len, com::OutlookAnswerPlace** ap) override;
    com::HRESULT GetStringResources(int* count, com::OutlookStringResource** resources) override;

    // Publishes the object under its item name; the cookie is kept for the revocation.
    com::HRESULT RegisterInRunningObjectTable(com::IObjectTable& table);
    // Nothing when not published; a failed revocation keeps the cookie.
    com::HRESULT RevokeFromRunningObjectTable(com::IObjectTable& table);
    bool IsRegistered() const { return cookie_ != 0; }

private:
    bool SignedIn() const;

    Services services_;
    std::uint32_t cookie_ = 0;
};
