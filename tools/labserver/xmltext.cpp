#include "xmltext.h"

#include <regex>
#include <utility>

namespace labserver {

std::string XmlEscape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '&': escaped += "&amp;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string Element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + XmlEscape(value) + "</" + name + ">";
}

std::string XmlUnescape(std::string text) {
    for (const auto& [entity, plain] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), plain);
    }
    return text;
}

std::optional<std::string> ChildText(const std::string& xml, const std::string& name) {
    const std::regex pattern("<" + name + ">([^<]*)</" + name + ">|<" + name + "/>");
    std::smatch match;
    if (!std::regex_search(xml, match, pattern)) return std::nullopt;
    return XmlUnescape(match[1]);
}

std::vector<std::string> ElementTexts(const std::string& xml, const std::string& name) {
    std::vector<std::string> texts;
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
        at += open.size();
        const std::size_t end = xml.find(close, at);
        if (end == std::string::npos) break;
        texts.push_back(xml.substr(at, end - at));
    }
    return texts;
}

}  // namespace labserver
