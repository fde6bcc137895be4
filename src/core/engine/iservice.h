#pragma once

#include "engine/istoppable.h"

namespace mdl {

// A stoppable component with a started flag. Used on the owner's thread (the GUI thread).
class IService : public IStoppable {
public:
    virtual void Start() = 0;
    virtual bool IsStarted() const = 0;
};

}  // namespace mdl
