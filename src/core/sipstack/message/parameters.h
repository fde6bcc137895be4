#pragma once

#include <string>
#include <vector>

#include "sipstack/message/extensionparameter.h"

namespace sip {

class ParseBuffer;

// One parameter as it came: its name, its value (quotes removed) and whether it was quoted.
struct Parameter {
    std::string name;
    std::string value;
    bool quoted = false;
};

// The ordered parameters of a header value or URI, looked up by name without case. Values
// are texts; an absent parameter reads as empty. A value type that carries parameters derives
// from this; it is copied with its owner.
class Parameters {
public:
    // How a parameter list is written: header params (";" with optional white space, token or
    // quoted values), URI params (";" with URI characters only), auth params ("," separated).
    enum class Syntax { Header, Uri, Auth };

    bool exists(const ExtensionParameter& p) const;
    // The parameter's text; empty when absent.
    const std::string& param(const ExtensionParameter& p) const;
    // The parameter's text for writing; added (empty, so written as a flag) when absent.
    std::string& param(const ExtensionParameter& p);
    void setQuoted(const ExtensionParameter& p, const std::string& value);
    void remove(const ExtensionParameter& p);
    const std::vector<Parameter>& getParameters() const { return mParams; }
    void clearParameters() { mParams.clear(); }

    // Reads parameters until the end of the buffer or a character that ends the list.
    void parseParameters(ParseBuffer& pb, Syntax syntax);
    void encodeParameters(std::string& out, Syntax syntax) const;

private:
    const Parameter* find(const std::string& name) const;
    void parseOne(ParseBuffer& pb, Syntax syntax);

    std::vector<Parameter> mParams;
};

}  // namespace sip
