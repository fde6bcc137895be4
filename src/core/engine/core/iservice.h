#pragma once

#include "engine/core/istoppable.h"

namespace mdl {

// A service the account starts after sign-in and stops at sign-out. Used on the GUI thread.
class IService : public IStoppable {
public:
    virtual void Start() = 0;
    virtual bool IsStarted() const = 0;
};

}  // namespace mdl
