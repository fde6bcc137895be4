#include "sipstack/dum/handled.h"

#include "sipstack/dum/handlemanager.h"

namespace sip {

Handled::Handled(HandleManager& manager) : mHandleManager(manager), mId(manager.create(this)) {}

Handled::~Handled() { mHandleManager.remove(mId); }

}  // namespace sip
