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

namespace {

using Field = wchar_t* OutlookContact::*;
constexpr Field kFields[kOutlookContactFields] = {
    &OutlookContact::EntryId,
    &OutlookContact::FullName,
    &OutlookContact::FileAs,
    &OutlookContact::FirstName,
    &OutlookContact::LastName,
    &OutlookContact::BusinessTelephoneNumber,
    &OutlookContact::Business2TelephoneNumber,
    &OutlookContact::HomeTelephoneNumber,
    &OutlookContact::Home2TelephoneNumber,
    &OutlookContact::MobileTelephoneNumber,
    &OutlookContact::IMAddress,
    &OutlookContact::BusinessFaxNumber,
    &OutlookContact::OtherFaxNumber,
    &OutlookContact::OtherTelephoneNumber,
    &OutlookContact::PrimaryTelephoneNumber,
    &OutlookContact::CompanyName,
    &OutlookContact::Department,
    &OutlookContact::Title,
    &OutlookContact::MailingAddressStreet,
    &OutlookContact::MailingAddressState,
    &OutlookContact::MailingAddressCity,
    &OutlookContact::MailingAddressPostalCode,
    &OutlookContact::MailingAddressPostOfficeBox,
    &OutlookContact::MailingAddressCountry,
    &OutlookContact::Email1Address,
    &OutlookContact::Email2Address,
    &OutlookContact::Email3Address,
};

template <std::size_t... I>
Contact ToWireFields(const OutlookContact& contact, std::index_sequence<I...>) {
    return Contact(ToWire(contact.*kFields[I])...);
}

template <std::size_t... I>
bool FromWireFields(const Contact& wire, OutlookContact& contact, std::index_sequence<I...>) {
    return ((contact.*kFields[I] = FromWire(std::get<I>(wire))) && ...);
}

}  // namespace

Contact ToWire(const OutlookContact& contact) {
    return ToWireFields(contact, std::make_index_sequence<kOutlookContactFields>());
}

bool FromWire(const Contact& wire, OutlookContact& contact) {
    contact = {};
    if (FromWireFields(wire, contact, std::make_index_sequence<kOutlookContactFields>()))
        return true;
    FreeFields(contact);
    return false;
}

void FreeFields(OutlookContact& contact) {
    for (const Field field : kFields) {
        CoTaskMemFree(contact.*field);
        contact.*field = nullptr;
    }
}

}  // namespace com::wire
