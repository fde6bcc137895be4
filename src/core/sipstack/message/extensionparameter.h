#pragma once

#include <string>
#include <string_view>

namespace sip {

// The name of a header or URI parameter ("tag", "intercom", ...). The program declares the
// names it uses once as constants; parameter names compare without case (RFC 3261 7.3.1).
class ExtensionParameter {
public:
    explicit ExtensionParameter(std::string_view name) : mName(name) {}

    const std::string& getName() const { return mName; }

private:
    std::string mName;
};

// Parameters of RFC 3261 and its extensions that the stack itself reads or writes.
inline const ExtensionParameter p_tag{"tag"};
inline const ExtensionParameter p_branch{"branch"};
inline const ExtensionParameter p_received{"received"};
inline const ExtensionParameter p_rport{"rport"};
inline const ExtensionParameter p_transport{"transport"};
inline const ExtensionParameter p_maddr{"maddr"};
inline const ExtensionParameter p_ttl{"ttl"};
inline const ExtensionParameter p_user{"user"};
inline const ExtensionParameter p_method{"method"};
inline const ExtensionParameter p_lr{"lr"};
inline const ExtensionParameter p_expires{"expires"};
inline const ExtensionParameter p_q{"q"};
inline const ExtensionParameter p_reason{"reason"};
inline const ExtensionParameter p_retryAfter{"retry-after"};
inline const ExtensionParameter p_toTag{"to-tag"};
inline const ExtensionParameter p_fromTag{"from-tag"};
inline const ExtensionParameter p_earlyOnly{"early-only"};
inline const ExtensionParameter p_refresher{"refresher"};
inline const ExtensionParameter p_gr{"gr"};
inline const ExtensionParameter p_ob{"ob"};
inline const ExtensionParameter p_instance{"+sip.instance"};
inline const ExtensionParameter p_regid{"reg-id"};
inline const ExtensionParameter p_rinstance{"rinstance"};
inline const ExtensionParameter p_pubGruu{"pub-gruu"};
inline const ExtensionParameter p_tempGruu{"temp-gruu"};
inline const ExtensionParameter p_boundary{"boundary"};
inline const ExtensionParameter p_charset{"charset"};
inline const ExtensionParameter p_type{"type"};
inline const ExtensionParameter p_id{"id"};
inline const ExtensionParameter p_handling{"handling"};
inline const ExtensionParameter p_realm{"realm"};
inline const ExtensionParameter p_nonce{"nonce"};
inline const ExtensionParameter p_opaque{"opaque"};
inline const ExtensionParameter p_algorithm{"algorithm"};
inline const ExtensionParameter p_qop{"qop"};
inline const ExtensionParameter p_stale{"stale"};
inline const ExtensionParameter p_username{"username"};
inline const ExtensionParameter p_uri{"uri"};
inline const ExtensionParameter p_response{"response"};
inline const ExtensionParameter p_cnonce{"cnonce"};
inline const ExtensionParameter p_nc{"nc"};
inline const ExtensionParameter p_index{"index"};

}  // namespace sip
