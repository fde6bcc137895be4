#include "platform/com/buswire.h"

#include "orliskutils/textconversion.h"
#include "platform/com/taskallocator.h"

namespace com::wire {

HRESULT FromBusError(const sdbus::Error& error) {
    const std::string& name = error.getName();
    if (name == "org.freedesktop.DBus.Error.NoReply" ||
        name == "org.freedesktop.DBus.Error.Timeout" ||
        name == "org.freedesktop.DBus.Error.TimedOut")
        return RPC_E_TIMEOUT;
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == "org.freedesktop.DBus.Error.Disconnected" ||
        name == "org.freedesktop.DBus.Error.UnknownObject")
        return RPC_E_DISCONNECTED;
    return E_FAIL;
}

std::string ToWire(const wchar_t* text) {
    return text ? orlisk::ToNarrowString(text) : std::string();
}

wchar_t* FromWire(const std::string& text) {
    return AllocCoTaskMemString(orlisk::Utf8ToWideString(text));
}

}  // namespace com::wire
