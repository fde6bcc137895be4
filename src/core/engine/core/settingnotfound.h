#pragma once

#include <exception>
#include <string>

#include <boost/exception/exception.hpp>

namespace mdl {

// Raised by the settings store when a key read without a default holds no value.
class SettingNotFound : public boost::exception, public virtual std::exception {
public:
    explicit SettingNotFound(const std::wstring& key);

    const char* what() const noexcept override { return message_.c_str(); }
    const std::wstring& Key() const { return key_; }

private:
    std::wstring key_;
    std::string message_;
};

}  // namespace mdl
