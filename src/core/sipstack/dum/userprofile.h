#pragma once

#include <map>
#include <optional>
#include <string>

#include "sipstack/dum/digestcredential.h"
#include "sipstack/dum/profile.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/transport/flowkey.h"

namespace sip {

// What identifies one user agent instance of an account: the default From, digest credentials,
// the instance id, RFC 5626 outbound settings (reg-id, the flow registered over) and GRUUs
// (RFC 5627). One per account, shared between the account and the dialog sets that act for it;
// used on the thread that processes the usage manager.
class UserProfile : public Profile {
public:
    UserProfile() = default;
    UserProfile(const UserProfile&) = default;
    UserProfile& operator=(const UserProfile&) = default;
    ~UserProfile() override = default;

    void setDefaultFrom(const NameAddr& from) { mDefaultFrom = from; }
    const NameAddr& getDefaultFrom() const { return mDefaultFrom; }

    // `password` is the plain password, or with isA1Hash the hex MD5 of "user:realm:password".
    // A credential answers challenges of its own realm only, so that a server of another realm
    // never gets a response computed from the password.
    void setDigestCredential(const std::string& realm, const std::string& user,
                             const std::string& password, bool isA1Hash = false);
    void clearDigestCredentials() { mCredentials.clear(); }
    // The credential for `realm`, or null.
    const DigestCredential* getDigestCredential(const std::string& realm) const;

    // The +sip.instance value (RFC 5626 4.1), e.g. "<urn:uuid:...>"; empty when none.
    void setInstanceId(std::string id) { mInstanceId = std::move(id); }
    const std::string& getInstanceId() const { return mInstanceId; }
    void setRegId(int regId) { mRegId = regId; }
    int getRegId() const { return mRegId; }
    void setRinstanceEnabled(bool enabled) { mRinstance = enabled; }
    bool getRinstanceEnabled() const { return mRinstance; }

    void setClientOutboundEnabled(bool enabled) { mClientOutbound = enabled; }
    bool clientOutboundEnabled() const { return mClientOutbound; }
    // The flow the registration went over; requests of this profile use it while it is set.
    void setClientOutboundFlowTuple(FlowKey flow) { mOutboundFlow = flow; }
    void clearClientOutboundFlowTuple() { mOutboundFlow = 0; }
    FlowKey getClientOutboundFlowTuple() const { return mOutboundFlow; }

    void setGruuEnabled(bool enabled) { mGruu = enabled; }
    bool gruuEnabled() const { return mGruu; }
    void setPublicGruu(const Uri& gruu) { mPublicGruu = gruu; }
    bool hasPublicGruu() const { return mPublicGruu.has_value(); }
    const Uri& getPublicGruu() const { return *mPublicGruu; }
    void setTempGruu(const Uri& gruu) { mTempGruu = gruu; }
    bool hasTempGruu() const { return mTempGruu.has_value(); }
    const Uri& getTempGruu() const { return *mTempGruu; }

private:
    NameAddr mDefaultFrom;
    std::map<std::string, DigestCredential> mCredentials;
    std::string mInstanceId;
    int mRegId = 0;
    bool mRinstance = true;
    bool mClientOutbound = false;
    FlowKey mOutboundFlow = 0;
    bool mGruu = false;
    std::optional<Uri> mPublicGruu;
    std::optional<Uri> mTempGruu;
};

}  // namespace sip
