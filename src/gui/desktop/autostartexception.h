#pragma once

#include <stdexcept>

// A failure of the start-at-log-in file or of the link-handler registration; the Options dialog
// catches it and logs why.
class AutoStartException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
