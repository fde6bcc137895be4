#pragma once

#include <boost/exception/exception.hpp>
#include <exception>
#include <string>

// The failure of the platform audio layer: device lists, device monitor, line controls and the
// voice environment. Raised either with a message (what() gives it) or default-constructed with
// the message, code, line and file attached as error information (what() is then empty).
class MixerException : public virtual std::exception, public virtual boost::exception {
public:
    MixerException() = default;
    MixerException(std::string message, int code) : message_(std::move(message)), code_(code) {}

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }
    int Code() const { return code_; }

private:
    std::string message_;
    int code_ = 0;
};
