#include "httpmessage.h"

#include <cctype>

namespace labserver {

std::string HttpRequest::Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

std::vector<std::string> HttpRequest::QueryValues(const std::string& name) const {
    std::vector<std::string> values;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (PercentDecode(pair.substr(0, eq)) == name) {
            values.push_back(eq == std::string::npos ? std::string()
                                                     : PercentDecode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return values;
}

std::string HttpRequest::QueryValue(const std::string& name) const {
    auto values = QueryValues(name);
    return values.empty() ? std::string() : values.front();
}

HttpResponse HttpResponse::Text(int status, std::string body, std::string contentType) {
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", std::move(contentType));
    response.body = std::move(body);
    return response;
}

HttpResponse HttpResponse::BasicChallenge(const std::string& realm) {
    HttpResponse response = Text(401, "authentication required\n");
    response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
    return response;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace labserver
