#pragma once

#include <boost/exception/exception.hpp>
#include <exception>

namespace localmachine {

// Raised when a certificate source cannot be read or a certificate cannot be encoded while the
// trusted certificates are exported. The message and, where there is one, a code travel as
// boost error information; the export's caller lets it reach the engine start.
struct CertException : virtual std::exception, virtual boost::exception {
    const char* what() const noexcept override { return "localmachine::CertException"; }
};

}  // namespace localmachine
