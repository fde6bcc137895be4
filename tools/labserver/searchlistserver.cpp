/*
 * Answers SIP SUBSCRIBEs on loopback TCP with list NOTIFYs whose members come from a directory and
 * from callbacks. An accept thread hands each connection to a thread of its own, which cuts the
 * stream into messages. Each accepted SUBSCRIBE finds or makes an entry in one shared map of
 * dialogs, updates it under a mutex and copies it; the 200 and the NOTIFY are built from the copy
 * with that mutex released. A changed contact list goes the same way on the caller's thread, so a
 * second mutex per connection keeps their messages apart.
 */
#include "searchlistserver.h"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "connectionthreads.h"
#include "crypto.h"
#include "xmltext.h"

namespace labserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr unsigned kMaxExpires = 3600;
// Stands in the body and, through Notify, in the Content-Type; the two must agree or the
// subscriber cannot split the parts.
constexpr const char* kBoundary = "lab-list-boundary";

// Takes what lies between the first colon and the first at sign: "sip:anna@lab" has them at 3 and
// 8, so the four characters from 4 give "anna". A URI without an at sign gives an empty string.
std::string UserOf(const std::string& uri) {
    const auto colon = uri.find(':');
    const auto at = uri.find('@');
    if (colon == std::string::npos || at == std::string::npos || at < colon) return {};
    return uri.substr(colon + 1, at - colon - 1);
}

// "presence;id=1" -> "presence".
std::string EventPackage(const std::string& event) {
    std::string package = event.substr(0, event.find(';'));
    while (!package.empty() && package.back() == ' ') package.pop_back();
    for (char& c : package) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return package;
}

// Gives nullopt for a value that is not a plain number, which Subscribe answers with 400. A
// missing header counts as 3600 seconds, "7200" is cut to 3600, and "0" stays 0 and ends the
// subscription.
std::optional<unsigned> Expires(const SipMessage& request) {
    const std::string value = request.Header("expires");
    if (value.empty()) return kMaxExpires;
    if (value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<unsigned>(std::min<unsigned long>(std::stoul(value), kMaxExpires));
}

// The list document's opening, naming the list of the members' calls when `related` is given.
std::string ListStart(const std::string& listUri, std::uint32_t version,
                      const std::string& related) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<list xmlns=\"urn:ietf:params:xml:ns:rlmi\" uri=\"" +
           XmlEscape(listUri) + "\" version=\"" + std::to_string(version) + "\"" +
           (related.empty() ? std::string()
                            : " xmlns:o=\"http://www.orlisk.com/orlisk-rlmi\" o:related=\"" +
                                  XmlEscape(related) + "\"") +
           " fullState=\"true\">";
}

// The RLMI document comes first, under the Content-ID that Notify names as the start. Each entry
// in parts must bring its own opening boundary and end with a line break, since only the closing
// boundary is added here.
std::string Multipart(const std::string& rlmi, const std::string& parts) {
    return std::string("--") + kBoundary +
           "\r\nContent-Type: application/rlmi+xml\r\nContent-ID: <list@lab>\r\n\r\n" + rlmi +
           "\r\n" + parts + "--" + kBoundary + "--\r\n";
}

// The members' calls: each member with calls as a resource with its dialog-info document.
std::string CallsBody(const std::string& listUri, std::uint32_t version, const std::string& domain,
                      const std::vector<DirectoryService::Entry>& members,
                      const SearchListServer::CallsOf& callsOf) {
    std::string rlmi = ListStart(listUri, version, "");
    std::string parts;
    for (const auto& member : members) {
        // Members without calls are left out of both the list and the parts. The callback is not
        // tested here, because Subscribe picks this body only when callsOf is set.
        const std::string document = callsOf(member.userId);
        if (document.empty()) continue;
        const std::string cid = member.userId + "-calls@lab";
        rlmi += "<resource uri=\"" + XmlEscape("sip:" + member.userId + "@" + domain) + "\">" +
                "<instance id=\"c-" + XmlEscape(member.userId) + "\" state=\"active\" cid=\"" +
                XmlEscape(cid) + "\"/></resource>";
        parts += std::string("--") + kBoundary +
                 "\r\nContent-Type: application/dialog-info+xml\r\nContent-ID: <" + cid +
                 ">\r\n\r\n" + document + "\r\n";
    }
    return Multipart(rlmi + "</list>", parts);
}

std::string ListBody(const std::string& listUri, std::uint32_t version, const std::string& domain,
                     const std::vector<DirectoryService::Entry>& members,
                     const std::string& related, const SearchListServer::PresenceOf& presenceOf) {
    std::string rlmi = ListStart(listUri, version, related);
    std::string parts;
    for (const auto& member : members) {
        const std::string uri = "sip:" + member.userId + "@" + domain;
        // The cid ties the list's instance to the part with the same Content-ID; for user anna
        // both say anna@lab.
        const std::string cid = member.userId + "@lab";
        rlmi += "<resource uri=\"" + XmlEscape(uri) + "\">" + Element("name", member.displayName) +
                "<instance id=\"i-" + XmlEscape(member.userId) + "\" state=\"active\" cid=\"" +
                XmlEscape(cid) + "\"/></resource>";
        // The callback is optional, and calling an empty std::function throws.
        const std::string published = presenceOf ? presenceOf(member.userId) : std::string();
        parts += std::string("--") + kBoundary +
                 "\r\nContent-Type: application/pidf+xml\r\nContent-ID: <" + cid + ">\r\n\r\n";
        if (!published.empty()) {
            parts += published + "\r\n";
            continue;
        }
        parts +=
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><presence "
            "xmlns=\"urn:ietf:params:xml:ns:pidf\" "
            "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" "
            "xmlns:tp=\"http://www.orlisk.com/orlisk-presence\" entity=\"" +
            XmlEscape(uri) +
            // The address the directory knows the member by is where calls go.
            "\"><tuple id=\"t1\"><status><basic>closed</basic></status></tuple>"
            "<dm:person id=\"p1\"><tp:preferred-uri>" +
            XmlEscape(uri) + "</tp:preferred-uri></dm:person></presence>\r\n";
    }
    return Multipart(rlmi + "</list>", parts);
}

}  // namespace

struct SearchListServer::Impl {
    // A subscriber's connection: its NOTIFYs go back on it, one message at a time, from its own
    // thread and from a list change alike.
    struct Connection {
        // The socket belongs to the thread running Serve, while dialogs can keep this object
        // longer. Another thread may therefore touch the socket only while it holds writing and
        // sees open true.
        explicit Connection(tcp::socket& socket) : socket(socket) {}
        tcp::socket& socket;
        std::mutex writing;
        bool open = true;
    };

    // What a subscription keeps between its SUBSCRIBEs (RFC 6665 4.1, from the notifier's side).
    struct Dialog {
        std::string localTag;
        std::string subscriberFrom;  // the SUBSCRIBE's From: the NOTIFY's To
        std::string listTo;          // its To with the local tag: the NOTIFY's From
        std::string callId;
        std::string remoteTarget;
        std::vector<std::string> routes;
        std::string event;
        std::string listUri;
        std::string subscriberUser;
        // Raised under the mutex for each NOTIFY, whether a SUBSCRIBE or a list change causes it,
        // so both share one sequence.
        std::uint32_t cseq = 0;
        std::uint32_t version = 0;
        std::shared_ptr<Connection> connection;
        std::optional<std::string> query;  // the search the list holds; none: the user's list
        unsigned expires = 0;
    };

    Impl(const DirectoryService& directory, std::string domain, CallsOf callsOf,
         PresenceOf presenceOf, OwnOf ownOf)
        : directory(directory),
          domain(std::move(domain)),
          callsOf(std::move(callsOf)),
          presenceOf(std::move(presenceOf)),
          ownOf(std::move(ownOf)) {}

    const DirectoryService& directory;
    const std::string domain;
    // The callbacks run on the connection threads and on the thread that calls ListChanged,
    // without the dialogs mutex, so they must cope with concurrent calls. Each may be empty and is
    // tested before use.
    const CallsOf callsOf;
    const PresenceOf presenceOf;
    const OwnOf ownOf;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread acceptThread;
    std::uint16_t port = 0;

    // Guards dialogs. Where both are needed, it is taken before a connection's writing mutex,
    // never after it.
    std::mutex mutex;
    std::map<std::string, Dialog> dialogs;  // by Call-ID and the subscriber's tag
    // Last: its threads use the rest until they are joined.
    ConnectionThreads threads;

    // Each accepted connection queues the next accept. An error ends the chain, and io.run then
    // returns for lack of work.
    void Accept() {
        acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec) return;
            threads.Start(std::move(socket), [this](tcp::socket& s) { Serve(s); });
            Accept();
        });
    }

    void Serve(tcp::socket& socket) {
        const auto connection = std::make_shared<Connection>(socket);
        try {
            std::string buffer;
            char chunk[16384];
            for (;;) {
                boost::system::error_code ec;
                const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
                if (ec) break;
                // TCP keeps no message borders: one read can bring half a message or several. So
                // the bytes are gathered, and messages are handled until TakeSipMessage gives
                // none.
                buffer.append(chunk, n);
                while (auto message = TakeSipMessage(buffer)) Handle(connection, *message);
            }
        } catch (const std::exception& e) {
            std::cerr << "labserver: list connection closed: " << e.what() << std::endl;
        }
        {
            // Waits for a write in progress and bars later ones. Without this a list change could
            // write to the socket after Serve has returned, as dialogs still point to the
            // connection.
            std::lock_guard writing(connection->writing);
            connection->open = false;
        }
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
    }

    void Handle(const std::shared_ptr<Connection>& connection, const SipMessage& message) {
        if (!message.IsRequest()) {
            // A NOTIFY the subscriber no longer knows ends its subscription here too.
            if (message.StatusCode() == "481") {
                std::lock_guard lock(mutex);
                // The NOTIFY's To was the subscriber's From, so the To tag of the response is the
                // subscriber's tag and yields the key Subscribe uses.
                dialogs.erase(message.Header("call-id") + "|" +
                              HeaderParameter(message.Header("to"), "tag"));
            }
            return;
        }
        // SIP sends no response to an ACK, so it must not reach the 405 below.
        if (message.Method() == "ACK") return;
        if (message.Method() != "SUBSCRIBE") {
            Write(*connection,
                  Response(message, "405 Method Not Allowed", "", {"Allow: SUBSCRIBE"}));
            return;
        }
        Subscribe(connection, message);
    }

    // Event, filter and Expires are checked before a dialog is looked up, so a refresh refused for
    // one of them leaves the subscription as it was.
    void Subscribe(const std::shared_ptr<Connection>& connection, const SipMessage& request) {
        Connection& socket = *connection;
        const std::string package = EventPackage(request.Header("event"));
        const bool calls = package == "dialog" && callsOf;
        if (package != "presence" && !calls) {
            Write(socket, Response(request, "489 Bad Event", "",
                                   {callsOf ? "Allow-Events: presence, dialog"
                                            : "Allow-Events: presence"}));
            return;
        }
        const std::optional<unsigned> expires = Expires(request);
        std::optional<std::string> query;
        if (!request.body.empty()) {
            // The assignment is part of the condition: the body must be a filter with a query
            // attribute. A query without text still sets the optional and so counts as a search.
            if (!request.Header("content-type").starts_with("application/searchfilter+xml") ||
                !(query = FilterQuery(request.body))) {
                Write(socket, Response(request, "400 Bad Request", "", {}));
                return;
            }
        }
        if (!expires) {
            Write(socket, Response(request, "400 Bad Request", "", {}));
            return;
        }
        // The local tag is no part of the key, because the first SUBSCRIBE cannot carry it yet; it
        // is compared separately below.
        const std::string key =
            request.Header("call-id") + "|" + HeaderParameter(request.Header("from"), "tag");
        const std::string toTag = HeaderParameter(request.Header("to"), "tag");
        Dialog dialog;
        {
            std::lock_guard lock(mutex);
            auto found = dialogs.find(key);
            // A To tag claims an existing dialog and must match one. Without a tag the request
            // makes a dialog or, if its Call-ID and From tag are known, refreshes that one.
            if (!toTag.empty() && (found == dialogs.end() || found->second.localTag != toTag)) {
                Write(socket, Response(request, "481 Call/Transaction Does Not Exist", "", {}));
                return;
            }
            if (found == dialogs.end()) {
                // The NOTIFYs go to the subscriber's Contact (RFC 6665 4.1.1 requires one).
                if (HeaderUri(request.Header("contact")).empty()) {
                    Write(socket, Response(request, "400 Missing Contact", "", {}));
                    return;
                }
                Dialog& made = dialogs[key];
                made.localTag = RandomHex(8);
                made.subscriberFrom = request.Header("from");
                // The To header has no tag at this point, as a tagged one without a dialog was
                // refused above.
                made.listTo = request.Header("to") + ";tag=" + made.localTag;
                made.callId = request.Header("call-id");
                made.routes = request.HeaderValues("record-route");
                made.event = request.Header("event");
                // Cuts out the request URI between the first and the last space: "SUBSCRIBE
                // sip:team@lab SIP/2.0" has them at 9 and 22, so 12 characters are taken from 10
                // on.
                const std::string target = request.startLine.substr(
                    request.startLine.find(' ') + 1,
                    request.startLine.rfind(' ') - request.startLine.find(' ') - 1);
                made.listUri = "sip:" + UserOf(target) + "@" + domain;
                made.subscriberUser = UserOf(HeaderUri(made.subscriberFrom));
                found = dialogs.find(key);
            }
            const std::string contact = HeaderUri(request.Header("contact"));
            // A refresh may leave out its Contact and then keeps the known target.
            if (!contact.empty()) found->second.remoteTarget = contact;
            found->second.connection = connection;
            // Replaced even when the request has no filter: a refresh without a body turns a
            // search back into the user's list.
            found->second.query = query;
            found->second.expires = *expires;
            ++found->second.cseq;
            // Copied before the erase, so that the closing NOTIFY can still be built, and so that
            // the sending needs no mutex.
            dialog = found->second;
            if (*expires == 0) {
                dialogs.erase(found);
            } else {
                ++found->second.version;
            }
        }
        Write(socket,
              Response(request, "200 OK", dialog.localTag,
                       {"Contact: " + OwnContact(dialog), "Expires: " + std::to_string(*expires)}));
        // A first SUBSCRIBE with Expires 0 comes here too: its entry was made and erased again,
        // and it still gets a 200 and one closing NOTIFY.
        if (*expires == 0) {
            Write(socket, Notify(dialog, "terminated;reason=timeout", ""));
            return;
        }
        Write(socket,
              Notify(dialog, "active;expires=" + std::to_string(*expires), Body(dialog, calls)));
    }

    std::string Body(const Dialog& dialog, bool calls) const {
        std::vector<DirectoryService::Entry> members;
        if (dialog.query) {
            members = directory.Search(*dialog.query);
        } else {
            // The user's own contacts join the plain list but not a search, which holds the
            // directory's matches alone.
            members = directory.ColleaguesOf(dialog.subscriberUser);
            if (ownOf) {
                for (auto& own : ownOf(dialog.subscriberUser)) members.push_back(std::move(own));
            }
        }
        return calls ? CallsBody(dialog.listUri, dialog.version, domain, members, callsOf)
                     : ListBody(dialog.listUri, dialog.version, domain, members, RelatedUri(dialog),
                                presenceOf);
    }

    // Numbers and copies the affected dialogs under the mutex and sends afterwards, so that Body's
    // callbacks do not run while it is held.
    void ListChanged(const std::string& userId) {
        std::vector<Dialog> changed;
        {
            std::lock_guard lock(mutex);
            for (auto& [key, dialog] : dialogs) {
                // A search does not depend on the user's contacts, and a calls list is sent only
                // in answer to a SUBSCRIBE, so both are passed over.
                if (dialog.subscriberUser != userId || dialog.query ||
                    EventPackage(dialog.event) != "presence" || !dialog.connection)
                    continue;
                ++dialog.cseq;
                ++dialog.version;
                changed.push_back(dialog);
            }
        }
        for (const Dialog& dialog : changed) {
            Write(*dialog.connection,
                  Notify(dialog, "active;expires=" + std::to_string(dialog.expires),
                         Body(dialog, false)));
        }
    }

    // Where the list of the members' calls is watched; none without calls to tell.
    std::string RelatedUri(const Dialog& dialog) const {
        if (!callsOf) return "";
        // For the list "sip:team@lab" the user part becomes "team-calls". Host and port are this
        // server's own, so the SUBSCRIBE for the calls can come straight here.
        return "sip:" + UserOf(dialog.listUri) + "-calls@127.0.0.1:" + std::to_string(port) +
               ";transport=tcp";
    }

    std::string OwnContact(const Dialog& dialog) const {
        return "<sip:" + UserOf(dialog.listUri) + "@127.0.0.1:" + std::to_string(port) +
               ";transport=tcp>";
    }

    static std::string Response(const SipMessage& request, const std::string& status,
                                const std::string& toTag, const std::vector<std::string>& extra) {
        std::string out = "SIP/2.0 " + status + "\r\n";
        for (const auto& [name, value] : request.headers) {
            if (name == "via" || name == "record-route" || name == "from" || name == "call-id" ||
                name == "cseq") {
                out += name + ": " + value + "\r\n";
            }
        }
        std::string to = request.Header("to");
        // On a refresh the To header already carries the tag and must not get a second one.
        if (!toTag.empty() && HeaderParameter(to, "tag").empty()) to += ";tag=" + toTag;
        out += "to: " + to + "\r\n";
        for (const auto& line : extra) out += line + "\r\n";
        return out + "Content-Length: 0\r\n\r\n";
    }

    // From and To are the SUBSCRIBE's swapped, since the notifier is now the sender. The branch
    // names the transaction, so each NOTIFY gets a fresh one after the fixed RFC 3261 prefix
    // z9hG4bK.
    std::string Notify(const Dialog& dialog, const std::string& state,
                       const std::string& body) const {
        std::string out = "NOTIFY " + dialog.remoteTarget + " SIP/2.0\r\n" +
                          "Via: SIP/2.0/TCP 127.0.0.1:" + std::to_string(port) + ";branch=z9hG4bK" +
                          RandomHex(8) + "\r\n";
        for (const auto& route : dialog.routes) out += "Route: " + route + "\r\n";
        out += "Max-Forwards: 70\r\nFrom: " + dialog.listTo + "\r\nTo: " + dialog.subscriberFrom +
               "\r\nCall-ID: " + dialog.callId + "\r\nCSeq: " + std::to_string(dialog.cseq) +
               " NOTIFY\r\nContact: " + OwnContact(dialog) + "\r\nEvent: " + dialog.event +
               "\r\nSubscription-State: " + state + "\r\n";
        // A list body needs the eventlist extension of RFC 4662. The start parameter must equal
        // the Content-ID that Multipart gives the RLMI part.
        if (!body.empty()) {
            out +=
                "Require: eventlist\r\nContent-Type: multipart/related;"
                "type=\"application/rlmi+xml\";start=\"<list@lab>\";boundary=\"" +
                std::string(kBoundary) + "\"\r\n";
        }
        return out + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    // The mutex is held for the whole call because asio::write may send in several pieces, between
    // which another message could slip in. A write error is not reported to the caller.
    static void Write(Connection& connection, const std::string& text) {
        std::lock_guard writing(connection.writing);
        if (!connection.open) return;
        boost::system::error_code ec;
        asio::write(connection.socket, asio::buffer(text), ec);
    }
};

SearchListServer::SearchListServer(const DirectoryService& directory, std::string domain,
                                   std::uint16_t port, CallsOf callsOf, PresenceOf presenceOf,
                                   OwnOf ownOf)
    : impl_(std::make_shared<Impl>(directory, std::move(domain), std::move(callsOf),
                                   std::move(presenceOf), std::move(ownOf))) {
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // Port 0 lets the system choose, so the real port is read back after bind. This happens before
    // the threads start, which is why they read it without a lock.
    impl_->port = impl_->acceptor.local_endpoint().port();
    // Must come before run, which returns at once when an io_context has no work pending.
    impl_->Accept();
    impl_->acceptThread = std::thread([impl = impl_] { impl->io.run(); });
}

// The accept thread is joined before the connection threads are stopped, so that no new connection
// can start in between.
SearchListServer::~SearchListServer() {
    impl_->io.stop();
    impl_->acceptThread.join();
    impl_->threads.Stop();
}

std::uint16_t SearchListServer::Port() const { return impl_->port; }

void SearchListServer::ListChanged(const std::string& userId) { impl_->ListChanged(userId); }

std::optional<std::string> SearchListServer::FilterQuery(const std::string& body) {
    namespace pt = boost::property_tree;
    pt::ptree document;
    try {
        std::istringstream in(body);
        pt::read_xml(in, document);
    } catch (const pt::xml_parser_error&) {
        return std::nullopt;
    }
    // Names count with or without a prefix, so both "search" and "f:search" fit. The first such
    // element decides: if it has no query attribute, later ones are not tried. The reader keeps
    // attributes under the "<xmlattr>" child.
    for (const auto& [name, element] : document) {
        if (name != "search" && !name.ends_with(":search")) continue;
        const auto attributes = element.get_child_optional("<xmlattr>");
        if (!attributes) return std::nullopt;
        for (const auto& [attribute, value] : *attributes) {
            if (attribute == "query" || attribute.ends_with(":query")) return value.data();
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace labserver
