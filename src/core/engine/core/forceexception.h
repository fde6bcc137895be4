#pragma once

#include <exception>

#include <boost/exception/exception.hpp>

namespace mdl {

// Thrown by IStoppable::ForceStop of an object that cannot be torn down at once; it carries no
// text. Whoever forces a stop decides whether to go on without that object.
class ForceException : public boost::exception, public virtual std::exception {
public:
    const char* what() const noexcept override { return "forced stop not supported"; }
};

}  // namespace mdl
