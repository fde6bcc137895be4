#pragma once

#include <vector>

#include "lumbrix/contactrecord.h"
#include "platform/com/contracttypes.h"

namespace lumbrix {

// The contacts of one search answer as the contract carries them: one task-allocated array
// with a fresh task-allocated copy of every string, the two always-empty numbers pointing at
// one shared empty text. Frees all of it when destroyed.
class OutlookContactBatch {
public:
    // Throws std::bad_alloc, with everything allocated so far freed, when memory runs out.
    explicit OutlookContactBatch(const std::vector<ContactRecord>& records);
    ~OutlookContactBatch();
    OutlookContactBatch(const OutlookContactBatch&) = delete;
    OutlookContactBatch& operator=(const OutlookContactBatch&) = delete;

    const com::OutlookContact* Data() const { return array_; }

private:
    void FreeAll();

    com::OutlookContact* array_ = nullptr;
    std::vector<wchar_t*> strings_;
};

}  // namespace lumbrix
