#pragma once

#include <boost/exception/exception.hpp>
#include <exception>

namespace mdl {

// A provisioned configuration document could not be read: it is not well-formed XML, or a value
// the reader must convert is not what it should be. Carries the source line as boost error
// information. Plain value, any thread.
struct SettingsException : virtual boost::exception, virtual std::exception {
    const char* what() const noexcept override {
        return "provisioned configuration could not be read";
    }
};

}  // namespace mdl
