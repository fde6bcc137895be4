/*
 * Builds REST addresses from escaped path segments and adds the ticket to those that go to the
 * server.
 */
#include "engine/presence/resturl.h"

#include "engine/http/urlmasking.h"
#include "engine/rest/iuserticketmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"

namespace mdl::request {

namespace {

orlisk::LogChannel g_channel(L"engine");

}  // namespace

std::wstring RestUrl(const std::wstring& base, const std::wstring& api,
                     std::initializer_list<std::wstring> segments) {
    std::wstring url = base + L"/api/" + api;
    // Escaping turns "a/b" into "a%2Fb", so the slash cannot split the segment. `base` and `api`
    // go in as they are.
    for (const std::wstring& segment : segments) url += L"/" + orlisk::UrlEscape(segment, true);
    return url;
}

std::wstring WithTicket(const std::wstring& url, const std::wstring& ticket,
                        const IUserTicketManager& tickets) {
    if (!tickets.IsTicketDestination(url)) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"WithTicket: no ticket for a foreign origin: " << MaskUrlSecrets(url);
        return url;
    }
    orlisk::UrlQuery query(url);
    // Escaped first, so that a "&" in the ticket cannot start another parameter.
    query.AddParameter(L"t", orlisk::UrlEscape(ticket, true));
    return query.ToString();
}

}  // namespace mdl::request
