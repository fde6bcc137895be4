#include "engine/presence/shortcut.h"

#include "orliskutils/uuid.h"

namespace mdl::presence {

Shortcut::Shortcut() : id_(mdl::GenerateUuid()) {}

std::shared_ptr<Shortcut> Shortcut::Create() { return std::make_shared<Shortcut>(); }

// Wide text holds code points here, so the limit counts characters, never half a pair.
void Shortcut::SetName(const std::wstring& name) { name_ = name.substr(0, kMaxTextLength); }

void Shortcut::SetDiversionNumber(const std::wstring& number) {
    diversionNumber_ = number.substr(0, kMaxTextLength);
}

}  // namespace mdl::presence
