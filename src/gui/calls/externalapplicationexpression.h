#pragma once

#include <string>

namespace mdl {

// One rewrite rule of an external application: the placeholder whose value it rewrites, a
// regular expression and the replacement format. A rule with either expression empty does
// nothing. Plain value.
struct ExternalApplicationExpression {
    std::wstring variable;
    std::wstring matchExpression;
    std::wstring replaceExpression;

    bool operator==(const ExternalApplicationExpression&) const = default;
};

}  // namespace mdl
