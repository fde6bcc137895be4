#include "sip_manager/bodies/pidfdata.h"

namespace mdl {

void PidfData::AppendNote(const std::wstring& text) {
    if (note_) {
        *note_ += text;
    } else {
        note_ = text;
    }
}

}  // namespace mdl
