#include "sipstack/dum/handlemanager.h"

namespace sip {

Handled* HandleManager::getHandled(Handled::Id id) const {
    auto it = mHandleMap.find(id);
    return it == mHandleMap.end() ? nullptr : it->second;
}

Handled::Id HandleManager::create(Handled* handled) {
    mHandleMap.emplace(++mLastId, handled);
    return mLastId;
}

}  // namespace sip
