#include "sip_manager/bodies/sipheaderaccessors.h"

#include "orliskutils/textconversion.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sipstack/message/uri.h"

namespace mdl {

bool HasIntercomParameter(const sip::Uri& uri) {
    return uri.exists(p_intercom) && uri.param(p_intercom) == "true";
}

std::wostream& WriteDataWide(std::wostream& out, const std::string& text) {
    return out << orlisk::ToWideString(text);
}

}  // namespace mdl
