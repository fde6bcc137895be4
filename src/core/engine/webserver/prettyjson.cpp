/*
 * Turns a property tree into indented JSON by walking it recursively into one wide string, which
 * PrettyJson ends with a line break and converts to narrow text. Write handles one node at a time:
 * a childless node becomes a quoted string, while a node with children becomes an object or array
 * and recurses one level deeper. Keys and values pass through the same escaping.
 */
#include "engine/webserver/prettyjson.h"

#include <cstdio>
#include <stdexcept>

#include "orliskutils/textconversion.h"

namespace mdl::webserver {

namespace {

void AppendUnitEscape(std::wstring& out, unsigned unit) {
    // The longest result is six characters and the terminator, since callers pass at most 0xFFFF.
    wchar_t buffer[8];
    std::swprintf(buffer, 8, L"\\u%04X", unit);
    out += buffer;
}

void AppendEscaped(std::wstring& out, const std::wstring& text) {
    for (const wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        switch (c) {
            case L'"': out += L"\\\""; continue;
            case L'/': out += L"\\/"; continue;
            case L'\\': out += L"\\\\"; continue;
            case L'\b': out += L"\\b"; continue;
            case L'\f': out += L"\\f"; continue;
            case L'\n': out += L"\\n"; continue;
            case L'\r': out += L"\\r"; continue;
            case L'\t': out += L"\\t"; continue;
            default: break;
        }
        if ((code >= 0x20 && code <= 0x7E) || (code >= 0x5D && code <= 0xFF)) {
            out += c;
        } else if (code > 0xFFFF && code <= 0x10FFFF) {
            const auto v = code - 0x10000;
            AppendUnitEscape(out, 0xD800 + (v >> 10));
            AppendUnitEscape(out, 0xDC00 + (v & 0x3FF));
        } else {
            // A value above 0x10FFFF is no code point and becomes U+FFFD.
            AppendUnitEscape(out, code > 0xFFFF ? 0xFFFD : code);
        }
    }
}

// One named child among unnamed ones is enough to make the node an object, with empty keys for the
// others.
bool IsArray(const boost::property_tree::wptree& tree) {
    return tree.count(std::wstring()) == tree.size();
}

void Write(std::wstring& out, const boost::property_tree::wptree& tree, std::size_t indent) {
    if (tree.empty()) {
        out += L'"';
        AppendEscaped(out, tree.data());
        out += L'"';
        return;
    }
    if (!tree.data().empty())
        throw std::invalid_argument("a JSON node holds either a value or members");
    const bool array = IsArray(tree);
    out += array ? L"[\n" : L"{\n";
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        out.append(4 * (indent + 1), L' ');
        if (!array) {
            out += L'"';
            AppendEscaped(out, it->first);
            out += L"\": ";
        }
        Write(out, it->second, indent + 1);
        if (std::next(it) != tree.end()) out += L',';
        out += L'\n';
    }
    out.append(4 * indent, L' ');
    out += array ? L']' : L'}';
}

}  // namespace

std::string PrettyJson(const boost::property_tree::wptree& tree) {
    std::wstring text;
    Write(text, tree, 0);
    text += L'\n';
    return orlisk::ToNarrowString(text);
}

}  // namespace mdl::webserver
