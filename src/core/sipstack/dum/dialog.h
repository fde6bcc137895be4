#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sipstack/dum/dialogid.h"
#include "sipstack/message/methodtypes.h"
#include "sipstack/message/nameaddr.h"

namespace sip {

class AppDialog;
class SipMessage;

// The state of one dialog (RFC 3261 12): ids, local and remote URIs, remote target, route set
// and both CSeq counters. It builds requests inside the dialog and checks those that arrive.
// The usages of the dialog (invite session, subscriptions) work through it. Owned by its
// DialogSet; used on the usage manager's thread.
class Dialog {
public:
    // The caller's side, from the request sent and a response that carries a To tag (12.1.2).
    static std::unique_ptr<Dialog> makeUac(const SipMessage& request, const SipMessage& response,
                                           std::unique_ptr<AppDialog> appDialog);
    // The callee's side, from the request received and the To tag given to it (12.1.1).
    static std::unique_ptr<Dialog> makeUas(const SipMessage& request, const std::string& localTag,
                                           std::unique_ptr<AppDialog> appDialog);
    // The subscriber's side, from the SUBSCRIBE sent and a NOTIFY that arrived before any 2xx
    // (RFC 6665 4.1.2.4): the notifier's tag, target and route set come from the NOTIFY.
    static std::unique_ptr<Dialog> makeSubscriber(const SipMessage& subscribe,
                                                  const SipMessage& notify,
                                                  std::unique_ptr<AppDialog> appDialog);
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;
    ~Dialog();

    const DialogId& getId() const { return mId; }
    AppDialog& getAppDialog() { return *mAppDialog; }
    const NameAddr& getLocalNameAddr() const { return mLocalNameAddr; }
    const NameAddr& getRemoteNameAddr() const { return mRemoteNameAddr; }
    const NameAddr& getRemoteTarget() const { return mRemoteTarget; }
    const std::vector<NameAddr>& getRouteSet() const { return mRouteSet; }

    // A request inside the dialog (12.2.1.1): the next local CSeq, the route set, and the
    // Request-URI by loose or strict routing.
    std::unique_ptr<SipMessage> makeRequest(MethodTypes method);

    // Checks a request received in the dialog (12.2.2): false when its CSeq is lower than the
    // last one (the caller answers 500). A target refresh request updates the remote target.
    bool acceptRequest(const SipMessage& request);
    // A 2xx to a target refresh request updates the remote target (12.2.1.2).
    void onTargetRefreshResponse(const SipMessage& response);
    // The caller's early dialog is confirmed by a 2xx: route set and remote target come from
    // it (13.2.2.4).
    void confirm(const SipMessage& ok);

private:
    Dialog(DialogId id, std::unique_ptr<AppDialog> appDialog);
    void updateRemoteTarget(const SipMessage& message);

    DialogId mId;
    std::unique_ptr<AppDialog> mAppDialog;
    NameAddr mLocalNameAddr;
    NameAddr mRemoteNameAddr;
    NameAddr mRemoteTarget;
    std::vector<NameAddr> mRouteSet;
    std::uint32_t mLocalCSeq = 0;
    std::uint32_t mRemoteCSeq = 0;
    bool mRemoteCSeqKnown = false;
};

}  // namespace sip
