#include "presencedatabase.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kamailioscript.h"

namespace labserver {

namespace {

// Debian ships the db_text table templates here (kamailio package).
const std::filesystem::path kTableTemplates = "/usr/share/kamailio/dbtext/kamailio";
// The tables presence, rls and pua use, and "version", which they check.
const char* const kTables[] = {"version", "presentity",     "active_watchers", "watchers",
                               "xcap",    "rls_presentity", "rls_watchers",    "pua"};
// The xcap table's document type of rls-services documents.
constexpr int kRlsServicesDocument = 1 << 3;
constexpr const char* kDatabaseOwner = "presence server";

// db_text escapes its column separator and line ends inside values.
std::string DbTextValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ':' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

std::string UserUri(const std::string& userId, const std::string& domain) {
    return "sip:" + userId + "@" + domain;
}

}  // namespace

std::size_t PresenceDatabase::Write(const std::filesystem::path& folder, const std::string& domain,
                                    const std::vector<ResourceList>& lists) {
    RequirePlainKamailioName(kDatabaseOwner, "domain", domain);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char* table : kTables)
        std::filesystem::copy_file(kTableTemplates / table, folder / table);
    std::ofstream xcap(folder / "xcap", std::ios::app);
    int id = 1;
    std::size_t longest = 0;
    for (const ResourceList& list : lists) {
        RequirePlainKamailioName(kDatabaseOwner, "list owner", list.owner);
        RequirePlainKamailioName(kDatabaseOwner, "list name", list.name);
        std::ostringstream doc;
        doc << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<rls-services xmlns=\"urn:ietf:params:xml:ns:rls-services\" "
               "xmlns:rl=\"urn:ietf:params:xml:ns:resource-lists\">"
               "<service uri=\""
            << UserUri(list.name, domain) << "\"><list name=\"" << list.name << "\">";
        for (const std::string& member : list.members) {
            RequirePlainKamailioName(kDatabaseOwner, "list member", member);
            doc << "<rl:entry uri=\"" << UserUri(member, domain) << "\"/>";
        }
        doc << "</list><packages><package>presence</package><package>dialog</package></packages>"
               "</service>"
               "</rls-services>";
        // id:username:domain:doc:doc_type:etag:source:doc_uri:port
        std::ostringstream row;
        row << id << ':' << list.owner << ':' << domain << ':' << DbTextValue(doc.str()) << ':'
            << kRlsServicesDocument << ":e" << id
            << ":1:" << DbTextValue(UserUri(list.name, domain)) << ":0\n";
        const std::string text = row.str();
        longest = std::max(longest, text.size());
        xcap << text;
        ++id;
    }
    if (!xcap)
        throw std::runtime_error(std::string(kDatabaseOwner) + ": cannot write the xcap table");
    return longest;
}

}  // namespace labserver
