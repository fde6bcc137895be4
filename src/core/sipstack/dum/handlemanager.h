#pragma once

#include <map>

#include "sipstack/dum/handled.h"

namespace sip {

// The registry behind handles: which Handled objects exist, by id. Ids are never reused, so a
// handle to a destroyed object stays invalid. Base of the usage manager; used on its thread.
class HandleManager {
public:
    HandleManager() = default;
    HandleManager(const HandleManager&) = delete;
    HandleManager& operator=(const HandleManager&) = delete;
    virtual ~HandleManager() = default;

    bool isValidHandle(Handled::Id id) const { return mHandleMap.count(id) != 0; }
    // The object, or null when it is gone.
    Handled* getHandled(Handled::Id id) const;

private:
    friend class Handled;
    Handled::Id create(Handled* handled);
    void remove(Handled::Id id) { mHandleMap.erase(id); }

    std::map<Handled::Id, Handled*> mHandleMap;
    Handled::Id mLastId = 0;
};

}  // namespace sip
