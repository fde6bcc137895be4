#pragma once

#include <string>

namespace mdl {

// The program's names as the installation sets them, taken at start-up. GUI thread.
class IAppInformation {
public:
    virtual ~IAppInformation() = default;
    virtual const std::wstring& GetApplicationName() const = 0;
    virtual const std::wstring& GetVendorName() const = 0;
};

}  // namespace mdl
