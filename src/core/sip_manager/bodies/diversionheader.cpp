#include "sip_manager/bodies/diversionheader.h"

#include "sip_manager/bodies/customsipheaders.h"
#include "sipstack/message/convertint.h"

namespace mdl {

int DiversionHeader::GetCounter() const { return sip::convertInt(param(p_counter)); }

int DiversionHeader::GetLimit() const { return sip::convertInt(param(p_limit)); }

std::string DiversionHeader::GetPrivacy() const { return param(p_privacy); }

std::string DiversionHeader::GetReason() const { return param(sip::p_reason); }

std::string DiversionHeader::GetScreen() const { return param(p_screen); }

}  // namespace mdl
