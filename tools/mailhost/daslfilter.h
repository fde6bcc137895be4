#pragma once

#include <functional>
#include <memory>
#include <string>

namespace mailhost {

// The part of the mail client's DASL query language that contact searches use: LIKE
// comparisons of properties (named plainly or in double quotes) with quoted patterns ('%' any
// run, '_' one character, "[c]" the character itself, "''" a quote), joined by AND and OR,
// in parentheses. Comparisons ignore case.
class DaslFilter {
public:
    // The value of a property by its DASL name, empty when the item has none.
    using Values = std::function<std::wstring(const std::wstring& property)>;

    // Throws std::invalid_argument for text outside the subset.
    explicit DaslFilter(const std::wstring& text);
    ~DaslFilter();
    DaslFilter(DaslFilter&&) noexcept;

    bool Matches(const Values& values) const;

    struct Node;

private:
    std::unique_ptr<Node> root_;
};

}  // namespace mailhost
