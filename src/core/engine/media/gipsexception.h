#pragma once

#include <stdexcept>
#include <string>

namespace mdl {

// A failure of the voice engine or of what the media layer does around it: the operation that
// failed ("Can't StartSend") and the engine's last error code (0 where there is none).
class GipsException : public std::runtime_error {
public:
    GipsException(const std::string& message, int code)
        : std::runtime_error(message), code_(code) {}

    int Code() const { return code_; }

private:
    int code_;
};

}  // namespace mdl
