#include "daslfilter.h"

#include <cwctype>
#include <stdexcept>
#include <vector>

namespace mailhost {

struct DaslFilter::Node {
    enum class Kind { kLike, kAnd, kOr } kind = Kind::kLike;
    std::wstring property;  // lower case
    std::wstring pattern;   // lower case; escapes kept as "[c]"
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

using Node = DaslFilter::Node;

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

class Parser {
public:
    explicit Parser(const std::wstring& text) : text_(text) {}

    std::unique_ptr<Node> Parse() {
        auto node = Or();
        SkipBlanks();
        if (at_ != text_.size()) Fail("unexpected text");
        return node;
    }

private:
    [[noreturn]] void Fail(const char* what) const {
        throw std::invalid_argument(std::string("DASL filter: ") + what + " at " +
                                    std::to_string(at_));
    }
    void SkipBlanks() {
        while (at_ < text_.size() && std::iswspace(text_[at_])) ++at_;
    }
    bool Keyword(const wchar_t* word) {
        SkipBlanks();
        const std::wstring w(word);
        if (Lower(text_.substr(at_, w.size())) != Lower(w)) return false;
        const std::size_t end = at_ + w.size();
        if (end < text_.size() && !std::iswspace(text_[end]) && text_[end] != L'(' &&
            text_[end] != L'\'')
            return false;
        at_ = end;
        return true;
    }
    std::unique_ptr<Node> Joined(Node::Kind kind, const wchar_t* word,
                                 std::unique_ptr<Node> (Parser::*operand)()) {
        auto first = (this->*operand)();
        if (!Keyword(word)) return first;
        auto joined = std::make_unique<Node>();
        joined->kind = kind;
        joined->children.push_back(std::move(first));
        do {
            joined->children.push_back((this->*operand)());
        } while (Keyword(word));
        return joined;
    }
    std::unique_ptr<Node> Or() { return Joined(Node::Kind::kOr, L"OR", &Parser::And); }
    std::unique_ptr<Node> And() { return Joined(Node::Kind::kAnd, L"AND", &Parser::Term); }
    std::unique_ptr<Node> Term() {
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == L'(') {
            ++at_;
            auto node = Or();
            SkipBlanks();
            if (at_ >= text_.size() || text_[at_] != L')') Fail("missing )");
            ++at_;
            return node;
        }
        auto node = std::make_unique<Node>();
        node->property = Lower(Property());
        if (!Keyword(L"LIKE")) Fail("expected LIKE");
        node->pattern = Lower(Quoted());
        return node;
    }
    std::wstring Property() {
        SkipBlanks();
        std::wstring name;
        if (at_ < text_.size() && text_[at_] == L'"') {
            const std::size_t end = text_.find(L'"', at_ + 1);
            if (end == std::wstring::npos) Fail("unterminated property name");
            name = text_.substr(at_ + 1, end - at_ - 1);
            at_ = end + 1;
        } else {
            while (at_ < text_.size() && !std::iswspace(text_[at_]) && text_[at_] != L'(' &&
                   text_[at_] != L')')
                name += text_[at_++];
        }
        if (name.empty()) Fail("expected a property");
        return name;
    }
    std::wstring Quoted() {
        SkipBlanks();
        if (at_ >= text_.size() || text_[at_] != L'\'') Fail("expected a quoted pattern");
        std::wstring pattern;
        for (++at_; at_ < text_.size(); ++at_) {
            if (text_[at_] != L'\'') {
                pattern += text_[at_];
            } else if (at_ + 1 < text_.size() && text_[at_ + 1] == L'\'') {
                pattern += L'\'';
                ++at_;
            } else {
                ++at_;
                return pattern;
            }
        }
        Fail("unterminated pattern");
    }

    const std::wstring& text_;
    std::size_t at_ = 0;
};

// Pattern position p against value position v; "%" backtracks.
bool Like(const std::wstring& pattern, std::size_t p, const std::wstring& value, std::size_t v) {
    while (p < pattern.size()) {
        const wchar_t c = pattern[p];
        if (c == L'%') {
            for (std::size_t from = v; from <= value.size(); ++from)
                if (Like(pattern, p + 1, value, from)) return true;
            return false;
        }
        if (v >= value.size()) return false;
        if (c == L'_') {
            ++p;
        } else if (c == L'[' && p + 2 < pattern.size() && pattern[p + 2] == L']') {
            if (value[v] != pattern[p + 1]) return false;
            p += 3;
        } else {
            if (value[v] != c) return false;
            ++p;
        }
        ++v;
    }
    return v == value.size();
}

bool Evaluate(const Node& node, const DaslFilter::Values& values) {
    switch (node.kind) {
        case Node::Kind::kLike: return Like(node.pattern, 0, Lower(values(node.property)), 0);
        case Node::Kind::kAnd:
            for (const auto& child : node.children)
                if (!Evaluate(*child, values)) return false;
            return true;
        case Node::Kind::kOr:
            for (const auto& child : node.children)
                if (Evaluate(*child, values)) return true;
            return false;
    }
    return false;
}

}  // namespace

DaslFilter::DaslFilter(const std::wstring& text) : root_(Parser(text).Parse()) {}
DaslFilter::~DaslFilter() = default;
DaslFilter::DaslFilter(DaslFilter&&) noexcept = default;

bool DaslFilter::Matches(const Values& values) const { return Evaluate(*root_, values); }

}  // namespace mailhost
