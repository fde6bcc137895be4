#include "xmltext.h"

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

}  // namespace labserver
