#include "sipstack/message/parameters.h"

#include <algorithm>
#include <string_view>

#include "sipstack/message/charset.h"
#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"

namespace sip {
namespace {

const std::string kEmpty;

// RFC 3261 25.1 paramchar: param-unreserved / unreserved / escaped.
constexpr chars::CharSet kUriParamChars{true, "[]/:&+$-_.!~*'()%"};
bool IsUriParamChar(char c) { return kUriParamChars.contains(c); }

// gen-value = token / host / quoted-string; host adds ':' and brackets for IPv6.
constexpr chars::CharSet kGenValueChars{true, "-.!%*_+`'~:[]"};
bool IsGenValueChar(char c) { return kGenValueChars.contains(c); }

void AppendQuoted(std::string& out, const std::string& value) {
    out += '"';
    for (char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

template <class Vec>
auto* FindIn(Vec& params, const std::string& name) {
    for (auto& p : params) {
        if (chars::IEquals(p.name, name)) {
            return &p;
        }
    }
    return static_cast<decltype(&params.front())>(nullptr);
}

}  // namespace

const Parameter* Parameters::find(const std::string& name) const { return FindIn(mParams, name); }

bool Parameters::exists(const ExtensionParameter& p) const { return find(p.getName()) != nullptr; }

const std::string& Parameters::param(const ExtensionParameter& p) const {
    const Parameter* found = find(p.getName());
    return found ? found->value : kEmpty;
}

std::string& Parameters::param(const ExtensionParameter& p) {
    if (Parameter* found = FindIn(mParams, p.getName())) {
        return found->value;
    }
    mParams.push_back(Parameter{p.getName(), {}, false});
    return mParams.back().value;
}

void Parameters::setQuoted(const ExtensionParameter& p, const std::string& value) {
    param(p) = value;
    FindIn(mParams, p.getName())->quoted = true;
}

void Parameters::remove(const ExtensionParameter& p) {
    std::erase_if(mParams,
                  [&p](const Parameter& x) { return chars::IEquals(x.name, p.getName()); });
}

void Parameters::parseParameters(ParseBuffer& pb, Syntax syntax) {
    const char separator = syntax == Syntax::Auth ? ',' : ';';
    const bool lws = syntax != Syntax::Uri;
    bool first = syntax == Syntax::Auth;
    // At most one parameter per separator left (quoted values may hold some): one allocation
    // instead of the vector's doublings.
    const std::string_view rest = pb.rest();
    mParams.reserve(mParams.size() +
                    static_cast<std::size_t>(std::count(rest.begin(), rest.end(), separator)) +
                    (first ? 1 : 0));
    while (true) {
        if (lws) {
            pb.skipWhitespace();
        }
        if (!first && !pb.skipIf(separator)) {
            return;
        }
        first = false;
        if (lws) {
            pb.skipWhitespace();
        }
        parseOne(pb, syntax);
    }
}

void Parameters::parseOne(ParseBuffer& pb, Syntax syntax) {
    // Filled in place; a malformed parameter fails the whole value it is part of.
    Parameter& p = mParams.emplace_back();
    const bool lws = syntax != Syntax::Uri;
    if (syntax == Syntax::Uri) {
        p.name = pb.takeWhile(IsUriParamChar);
        if (p.name.empty()) {
            pb.fail("expected parameter name");
        }
    } else {
        p.name = pb.takeToken("parameter name");
    }
    if (lws) {
        pb.skipWhitespace();
    }
    if (pb.skipIf('=')) {
        if (lws) {
            pb.skipWhitespace();
        }
        if (syntax != Syntax::Uri && pb.peek() == '"') {
            p.value = pb.takeQuotedString();
            p.quoted = true;
        } else {
            p.value =
                syntax == Syntax::Uri ? pb.takeWhile(IsUriParamChar) : pb.takeWhile(IsGenValueChar);
            if (p.value.empty()) {
                pb.fail("expected value of parameter " + p.name);
            }
        }
    }
}

void Parameters::encodeParameters(std::string& out, Syntax syntax) const {
    bool first = true;
    for (const Parameter& p : mParams) {
        if (syntax == Syntax::Auth) {
            out += first ? "" : ",";
        } else {
            out += ';';
        }
        first = false;
        out += p.name;
        if (p.quoted) {
            out += '=';
            AppendQuoted(out, p.value);
        } else if (!p.value.empty()) {
            out += '=';
            out += p.value;
        }
    }
}

}  // namespace sip
