#include "voiceengine/codecregistry.h"

#include <strings.h>

namespace voe {

const CodecRegistry& CodecRegistry::Instance() {
    static const CodecRegistry registry = [] {
        CodecRegistry r;
        RegisterBuiltinCodecs(r);
        return r;
    }();
    return registry;
}

const CodecEntry* CodecRegistry::Find(const CodecInst& codec) const {
    for (const auto& entry : entries_) {
        if (strcasecmp(entry.inst.plname, codec.plname) != 0 || entry.inst.plfreq != codec.plfreq) {
            continue;
        }
        const bool opus = strcasecmp(entry.inst.plname, "opus") == 0;
        if (opus || entry.inst.channels == codec.channels || codec.channels == 0) {
            return &entry;
        }
    }
    return nullptr;
}

const CodecEntry* CodecRegistry::FindByName(const char* name, int rateHz) const {
    for (const auto& entry : entries_) {
        if (strcasecmp(entry.inst.plname, name) == 0 && entry.inst.plfreq == rateHz) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace voe
