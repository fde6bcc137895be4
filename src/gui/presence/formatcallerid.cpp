#include "presence/formatcallerid.h"

#include <wx/intl.h>

#include "engine/core/ioutboundcallroutingentry.h"

namespace gui {

namespace {

std::wstring T(const char* text) { return wxGetTranslation(text).ToStdWstring(); }

std::wstring Label(const mdl::callrouting::IOutboundCallRoutingEntry& entry) {
    using namespace mdl::callrouting;
    switch (entry.GetType()) {
        case SWITCHBOARD: return T("Switchboard");
        case OFFICE_FIXED: return T("Business");
        case PRIVATE_FIXED: return T("Private");
        case OFFICE_MOBILE:
        case PRIVATE_MOBILE: return T("Mobile");
        case ACD:
        case ACD_LIGHT:
        case ATTENDANT: {
            // The server's own name of the queue or attendant, untranslated.
            const std::wstring name = entry.GetName();
            return name.empty() ? T("Unavailable") : name;
        }
        default: return T("Other");
    }
}

}  // namespace

std::wstring FormatCallerId(const mdl::callrouting::IOutboundCallRoutingEntry& entry) {
    if (entry.IsAnonymous()) return T("Anonymous");
    return entry.GetNumber() + L" (" + Label(entry) + L")";
}

}  // namespace gui
