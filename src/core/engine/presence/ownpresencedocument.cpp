/*
 * Builds the two parts of a set-presence request, the XML body and the address, as plain functions
 * without state. The body is put together as text, element by element, with values escaped on the
 * way in.
 */
#include "engine/presence/ownpresencedocument.h"

#include "engine/contacts/contactdocumentxml.h"
#include "engine/core/iremotesettings.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"

namespace mdl::presence {

namespace {

// Only the value is escaped; the name goes in as it is, so it must be a valid element name.
void Append(std::string& out, const char* name, std::wstring_view value) {
    out.append("<").append(name).append(">").append(orlisk::XmlEscapeUtf8(value));
    out.append("</").append(name).append(">");
}

// An empty end means the activity does not expire. Any text other than the next-working-day marker
// passes unchanged, so the caller must already have put it in the server's time form.
std::wstring Expiration(const std::wstring& endText) {
    if (endText == kUntilNextWorkingDay) return L"nextworkingday";
    if (endText.empty()) return L"never";
    return endText;
}

}  // namespace

std::string WritePresenceXml(const OwnPresenceFields& fields) {
    // The server's contact-information vocabulary, shared with its contact documents.
    std::string out = "<presence xmlns=\"" + std::string(contact::kContactApiNamespace) + "\">";
    // The end text and availability are written only inside this element, so without an activity
    // both are dropped.
    if (fields.activity) {
        out += "<activity>";
        Append(out, "id", *fields.activity);
        Append(out, "expiration", Expiration(fields.endText));
        if (fields.availability == Availability::Available) Append(out, "available", L"true");
        if (fields.availability == Availability::NotAvailable) Append(out, "available", L"false");
        out += "</activity>";
    }
    // A present but empty note still writes its element, which differs from leaving the note out.
    if (fields.note) Append(out, "note", *fields.note);
    if (fields.role) Append(out, "role", *fields.role);
    return out + "</presence>";
}

std::wstring BuildPresenceUrl(const IRemoteSettings& settings, const std::wstring& serverAddress,
                              const std::wstring& owner, const std::wstring& ticket,
                              bool forcePremappedDiversion) {
    const auto escaped = [](const std::wstring& text) { return orlisk::UrlEscape(text, true); };
    // Each segment is escaped before joining, so the slashes written here remain the separators.
    orlisk::UrlQuery query(settings.GetServerBaseUrl(serverAddress) + L"/api/contacts/info/" +
                           escaped(settings.GetDomain(L"")) + L"/" + escaped(owner) + L"/presence");
    query.AddParameter(L"t", escaped(ticket));
    query.AddParameter(L"forcePremappedDiversion", forcePremappedDiversion);
    return query.ToString();
}

}  // namespace mdl::presence
