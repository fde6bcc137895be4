#pragma once

#include <map>
#include <optional>
#include <string>

#include "sip_manager/bodies/rlmiinstance.h"
#include "sipstack/message/uri.h"

namespace mdl {

// One resource of a resource list (RFC 4662 section 5.2): its URI, its name and its
// subscription instances by id. A value, copied into its list.
class RlmiResource {
public:
    using Instances = std::map<std::wstring, RlmiInstance>;

    explicit RlmiResource(const sip::Uri& uri) : uri_(uri) {}

    const sip::Uri& GetUri() const { return uri_; }
    bool GetName(std::wstring& name) const {
        if (!name_) return false;
        name = *name_;
        return true;
    }
    void SetName(const std::wstring& name) { name_ = name; }
    // Adds a copy under its id; an id already present keeps its first instance.
    void AddInstance(const RlmiInstance& instance) {
        instances_.emplace(instance.GetId(), instance);
    }
    const Instances& GetInstances() const { return instances_; }

private:
    sip::Uri uri_;
    std::optional<std::wstring> name_;
    Instances instances_;
};

}  // namespace mdl
