#pragma once

// The server's reports of the user's line as dialog-info documents, read by the engine's own
// parser into remote calls of a real account.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "core/sip_manager/bodies/receivedbody.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/remotecalls/remotecallchannel.h"
#include "sip_manager/bodies/dialoginfocontents.h"

namespace callstest {

using RemoteCall = std::shared_ptr<mdl::RemoteCallChannel>;

// The server's reports of the user's line as the engine reads them: each document's dialogs
// become remote calls of the user's account, or update those of a known Call-ID.
class ServerCallList final : public mdl::IRemoteCallManager {
public:
    explicit ServerCallList(mdl::IUserAccount& account) : account_(account) {}

    bool RequestClickToCall(const sip::NameAddr&, const sip::NameAddr&) override { return false; }
    Connection ConnectClickToCallResult(std::function<void(int)>) override {
        return std::make_shared<boost::signals2::scoped_connection>();
    }
    std::vector<CallPtr> GetRemoteCalls() const override {
        std::vector<CallPtr> calls;
        for (const auto& [callId, call] : calls_) calls.push_back(call);
        return calls;
    }
    Connection ConnectOnRemoteCallCreated(CallSlot slot) override {
        return std::make_shared<boost::signals2::scoped_connection>(created_.connect(slot));
    }
    Connection ConnectOnRemoteCallTerminated(CallSlot slot) override {
        return std::make_shared<boost::signals2::scoped_connection>(terminated_.connect(slot));
    }

    // One document holding `dialogs`; returns the call of the last dialog.
    RemoteCall Publish(const std::string& dialogs) {
        const auto body = mdl::testing::Received<mdl::DialogInfoContents>(
            "application/dialog-info+xml",
            "<?xml version=\"1.0\"?><dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
            "xmlns:h=\"http://www.orlisk.com/dialog-info\" version=\"" +
                std::to_string(version_++) + "\" state=\"full\" entity=\"sip:myCalls@lab\">" +
                dialogs + "</dialog-info>");
        body->GetVersion();
        RemoteCall last;
        for (const auto& [id, dialog] : body->GetDialogs()) {
            std::wstring callId;
            dialog.GetCallId(callId);
            auto known = calls_.find(callId);
            if (known != calls_.end()) {
                known->second->UpdateDialog(dialog);
                last = known->second;
                continue;
            }
            last = std::make_shared<mdl::RemoteCallChannel>(account_, dialog);
            calls_[callId] = last;
            created_(last);
        }
        return last;
    }
    void End(const std::wstring& callId) {
        const auto known = calls_.find(callId);
        if (known == calls_.end()) return;
        const RemoteCall call = known->second;
        calls_.erase(known);
        call->Terminate();
        terminated_(call);
    }

private:
    mdl::IUserAccount& account_;
    int version_ = 0;
    std::map<std::wstring, RemoteCall> calls_;
    boost::signals2::signal<void(const CallPtr&)> created_, terminated_;
};

// One dialog of a report: `local` and `remote` are whole elements.
inline std::string Dialog(const std::string& callId, const std::string& state,
                          const std::string& direction, const std::string& local,
                          const std::string& remote, const std::string& history = "") {
    std::string xml = "<dialog id=\"d-" + callId + "\" call-id=\"" + callId + "\" local-tag=\"lt-" +
                      callId + "\" remote-tag=\"rt-" + callId + "\" direction=\"" + direction +
                      "\"><state>" + state + "</state>" + local + remote + "</dialog>";
    if (!history.empty()) xml += "<h:history ref=\"d-" + callId + "\">" + history + "</h:history>";
    return xml;
}

// A party element: identity, target and its parameters.
inline std::string Party(const char* element, const std::string& name, const std::string& identity,
                         const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& params = {}) {
    std::string xml = std::string("<") + element + "><identity display-name=\"" + name + "\">" +
                      identity + "</identity><target uri=\"" + target + "\">";
    for (const auto& [pname, pval] : params)
        xml += "<param pname=\"" + pname + "\" pval=\"" + pval + "\"/>";
    return xml + "</target></" + element + ">";
}

}  // namespace callstest
