#include "sipstack/message/contentsfactorybase.h"

#include <map>

namespace sip {
namespace {

// Never destroyed: factories unregister from their destructors at process exit, in any order.
std::map<Mime, const ContentsFactoryBase*>& Registry() {
    static auto* const registry = new std::map<Mime, const ContentsFactoryBase*>();
    return *registry;
}

}  // namespace

ContentsFactoryBase::ContentsFactoryBase(const Mime& type) : mType(type) {
    Registry()[mType] = this;
}

ContentsFactoryBase::~ContentsFactoryBase() {
    auto& registry = Registry();
    const auto found = registry.find(mType);
    if (found != registry.end() && found->second == this) {
        registry.erase(found);
    }
}

const ContentsFactoryBase* ContentsFactoryBase::find(const Mime& type) {
    const auto& registry = Registry();
    const auto found = registry.find(type);
    return found == registry.end() ? nullptr : found->second;
}

std::size_t ContentsFactoryBase::registeredCount() { return Registry().size(); }

}  // namespace sip
