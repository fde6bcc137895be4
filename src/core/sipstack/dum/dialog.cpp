#include "sipstack/dum/dialog.h"

#include "sipstack/dum/appdialog.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

bool IsTargetRefresh(MethodTypes method) {
    return method == INVITE || method == UPDATE || method == SUBSCRIBE || method == NOTIFY ||
           method == REFER;
}

}  // namespace

Dialog::Dialog(DialogId id, std::unique_ptr<AppDialog> appDialog)
    : mId(std::move(id)), mAppDialog(std::move(appDialog)) {}

Dialog::~Dialog() = default;

std::unique_ptr<Dialog> Dialog::makeUac(const SipMessage& request, const SipMessage& response,
                                        std::unique_ptr<AppDialog> appDialog) {
    DialogSetId setId(request.header(h_CallId).value(), request.header(h_From).param(p_tag));
    std::unique_ptr<Dialog> dialog(
        new Dialog(DialogId(setId, response.header(h_To).param(p_tag)), std::move(appDialog)));
    dialog->mLocalNameAddr = request.header(h_From);
    dialog->mRemoteNameAddr = response.header(h_To);
    const auto& recordRoutes = response.header(h_RecordRoutes);
    dialog->mRouteSet.assign(recordRoutes.rbegin(), recordRoutes.rend());
    dialog->mLocalCSeq = request.header(h_CSeq).sequence();
    dialog->mRemoteTarget = NameAddr(request.header(h_RequestLine).uri());
    dialog->updateRemoteTarget(response);
    return dialog;
}

std::unique_ptr<Dialog> Dialog::makeUas(const SipMessage& request, const std::string& localTag,
                                        std::unique_ptr<AppDialog> appDialog) {
    DialogSetId setId(request.header(h_CallId).value(), localTag);
    std::unique_ptr<Dialog> dialog(
        new Dialog(DialogId(setId, request.header(h_From).param(p_tag)), std::move(appDialog)));
    dialog->mLocalNameAddr = request.header(h_To);
    dialog->mLocalNameAddr.param(p_tag) = localTag;
    dialog->mRemoteNameAddr = request.header(h_From);
    const auto& recordRoutes = request.header(h_RecordRoutes);
    dialog->mRouteSet.assign(recordRoutes.begin(), recordRoutes.end());
    dialog->mRemoteCSeq = request.header(h_CSeq).sequence();
    dialog->mRemoteCSeqKnown = true;
    dialog->mRemoteTarget = NameAddr(request.header(h_From).uri());
    dialog->updateRemoteTarget(request);
    return dialog;
}

std::unique_ptr<Dialog> Dialog::makeSubscriber(const SipMessage& subscribe,
                                               const SipMessage& notify,
                                               std::unique_ptr<AppDialog> appDialog) {
    std::unique_ptr<Dialog> dialog =
        makeUas(notify, subscribe.header(h_From).param(p_tag), std::move(appDialog));
    dialog->mLocalNameAddr = subscribe.header(h_From);
    dialog->mLocalCSeq = subscribe.header(h_CSeq).sequence();
    return dialog;
}

std::unique_ptr<SipMessage> Dialog::makeRequest(MethodTypes method) {
    auto request = std::make_unique<SipMessage>();
    const bool strict = !mRouteSet.empty() && !mRouteSet.front().uri().exists(p_lr);
    request->header(h_RequestLine) =
        RequestLine(method, strict ? mRouteSet.front().uri() : mRemoteTarget.uri());
    auto& routes = request->header(h_Routes);
    routes.assign(mRouteSet.begin() + (strict ? 1 : 0), mRouteSet.end());
    if (strict) {
        routes.push_back(mRemoteTarget);
    }
    if (routes.empty()) {
        request->remove(h_Routes);
    }
    Via via;
    via.transport() = "TCP";
    request->header(h_Vias).push_back(via);
    request->header(h_MaxForwards).value() = 70;
    request->header(h_From) = mLocalNameAddr;
    request->header(h_To) = mRemoteNameAddr;
    request->header(h_CallId).value() = mId.getCallId();
    // ACK and CANCEL reuse the CSeq of their INVITE; the usage sets it.
    if (method != ACK && method != CANCEL) {
        ++mLocalCSeq;
    }
    request->header(h_CSeq).sequence() = mLocalCSeq;
    request->header(h_CSeq).setMethod(method);
    return request;
}

bool Dialog::acceptRequest(const SipMessage& request) {
    const std::uint32_t cseq = request.header(h_CSeq).sequence();
    const MethodTypes method = request.method();
    if (method != ACK && method != CANCEL) {
        if (mRemoteCSeqKnown && cseq < mRemoteCSeq) {
            return false;
        }
        mRemoteCSeq = cseq;
        mRemoteCSeqKnown = true;
    }
    if (IsTargetRefresh(method)) {
        updateRemoteTarget(request);
    }
    return true;
}

void Dialog::onTargetRefreshResponse(const SipMessage& response) {
    const int code = response.header(h_StatusLine).statusCode();
    if (code >= 200 && code < 300 && IsTargetRefresh(response.method())) {
        updateRemoteTarget(response);
    }
}

void Dialog::confirm(const SipMessage& ok) {
    const auto& recordRoutes = ok.header(h_RecordRoutes);
    mRouteSet.assign(recordRoutes.rbegin(), recordRoutes.rend());
    updateRemoteTarget(ok);
}

void Dialog::updateRemoteTarget(const SipMessage& message) {
    const auto& contacts = message.header(h_Contacts);
    if (!contacts.empty() && !contacts.front().isAllContacts()) {
        mRemoteTarget = NameAddr(contacts.front().uri());
    }
}

}  // namespace sip
