#include "sipstack/handled.h"

#include "sipstack/handlemanager.h"

namespace sip {

Handled::Handled(HandleManager& manager) : mHandleManager(manager), mId(manager.create(this)) {}

Handled::~Handled() { mHandleManager.remove(mId); }

}  // namespace sip
