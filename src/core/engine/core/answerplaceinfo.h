#pragma once

#include <string>

namespace mdl {

// A place where the user may answer calls (`answerplace` element). Plain value.
struct AnswerPlaceInfo {
    std::wstring type;
    std::wstring label;
    std::wstring uri;
};

}  // namespace mdl
