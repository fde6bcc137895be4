#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace labserver {

// One request as the lab's handlers see it. Header names are lower case.
struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;
    std::string query;  // without the "?"
    std::map<std::string, std::string> headers;
    std::string body;
    // The connection it came on, numbered from 1 in the order the lab accepted them, and whether
    // that connection's TLS handshake resumed an earlier session (RFC 8446 2.2).
    std::uint64_t connection = 0;
    bool tlsResumed = false;

    std::string Header(const std::string& lowerName) const;
    // Every value of a query parameter, in order, percent-decoded.
    std::vector<std::string> QueryValues(const std::string& name) const;
    std::string QueryValue(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool dropConnection = false;   // close the connection without answering
    bool closeConnection = false;  // answer, then close the connection

    static HttpResponse Text(int status, std::string body, std::string contentType = "text/plain");
    // 401 asking for Basic credentials of `realm`.
    static HttpResponse BasicChallenge(const std::string& realm);
};

// "%XX" becomes the byte; "+" stays "+", since clients send base64 query values unescaped.
std::string PercentDecode(const std::string& text);

}  // namespace labserver
