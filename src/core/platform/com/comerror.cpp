#include "platform/com/comerror.h"

#include <cstdio>

namespace com {

namespace {

std::string Describe(HRESULT hr) {
    char text[32];
    std::snprintf(text, sizeof text, "HRESULT 0x%08X", static_cast<unsigned>(hr));
    return text;
}

}  // namespace

_com_error::_com_error(HRESULT hr, const GUID& iid) : hr_(hr), iid_(iid), text_(Describe(hr)) {}

void ThrowIfFailed(HRESULT hr, const GUID& iid) {
    if (Failed(hr)) throw _com_error(hr, iid);
}

}  // namespace com
