#pragma once

#include <memory>

#include "sip_manager/ua/isipengine.h"

namespace mdl {

class HttpManager;

// The engine as its accounts and services see it. Lives for the whole process, on the GUI
// thread.
class IEngine : public ISipEngine {
public:
    virtual ~IEngine() = default;

    // The engine's HTTP manager, kept for the life of the process; callers keep a copy or a weak
    // reference.
    virtual std::shared_ptr<HttpManager> GetHttpManager() = 0;
};

}  // namespace mdl
