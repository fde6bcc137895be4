#pragma once

#include <cstddef>
#include <memory>

#include "sipstack/message/headerfieldvalue.h"
#include "sipstack/message/mime.h"

namespace sip {

class Contents;

// The registry of body types by MIME type. A factory registers itself for its type when
// constructed and removes itself when destroyed; body types keep theirs in a function-local
// static created during static initialisation. Lookups happen on the stack's threads after
// start-up, when the registry no longer changes.
class ContentsFactoryBase {
public:
    explicit ContentsFactoryBase(const Mime& type);
    virtual ~ContentsFactoryBase();
    ContentsFactoryBase(const ContentsFactoryBase&) = delete;
    ContentsFactoryBase& operator=(const ContentsFactoryBase&) = delete;

    virtual std::unique_ptr<Contents> create(const HeaderFieldValue& text,
                                             const Mime& type) const = 0;

    // The factory registered for `type`, or null.
    static const ContentsFactoryBase* find(const Mime& type);
    // How many MIME types have a factory.
    static std::size_t registeredCount();

private:
    Mime mType;
};

}  // namespace sip
