#pragma once

#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/presence/offsetwhendocument.h"
#include "engine/presence/timezonerequest.h"

namespace mdl::timezone {

// One zone's offset at a moment: reports (status, offset) once; the offset is 0 unless read.
class OffsetWhenRequest final : public TimeZoneRequest {
public:
    using Result = boost::signals2::signal<void(long, long)>;

    OffsetWhenRequest(qmxapi::IApiRequestQueue& queue, const std::wstring& url, Done done);

    Result& GetResult() { return result_; }

private:
    bool Parse(const std::string& body) override;
    void Report(long status) override;

    OffsetWhenDocument document_;
    Result result_;
};

}  // namespace mdl::timezone
