#pragma once

#include <memory>
#include <string>
#include <vector>

#include "calls/externalapplication.h"

namespace mdl {

class ILocalCallChannel;

// The user's external applications as the rest of the user interface reaches them: the list
// editor reads, replaces and saves the list and previews URIs; the call rows open an
// application for a call. GUI thread only.
class IExternalApplicationHelper {
public:
    virtual ~IExternalApplicationHelper() = default;

    virtual std::vector<ExternalApplication> GetApplications() const = 0;
    // Replaces the list in memory; nothing is stored.
    virtual void SetApplications(const std::vector<ExternalApplication>& applications) = 0;
    // Writes the list to the user's settings.
    virtual void Save() = 0;
    // Opens the first application with this exact description for the call; false when there
    // is none or it cannot be opened.
    virtual bool LaunchApplication(const std::wstring& description,
                                   const std::shared_ptr<ILocalCallChannel>& call) = 0;
    // See the free BuildLaunchUri.
    virtual bool BuildLaunchUri(std::wstring& uri, const ExternalApplication& application,
                                const std::wstring& number, const std::wstring& name,
                                const std::wstring& metaText,
                                const std::wstring& transferredBy) const = 0;
};

}  // namespace mdl
