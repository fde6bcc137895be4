#pragma once

#include <exception>

#include <boost/exception/exception.hpp>

namespace Network {

// Thrown by ServiceManager::RestartService for a service that is not one of its children.
class ServiceManagerException : public boost::exception, public virtual std::exception {
public:
    const char* what() const noexcept override { return "not a child service of this manager"; }
};

}  // namespace Network
