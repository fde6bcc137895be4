#pragma once

#include <map>
#include <string>

#include "sip_manager/bodies/pidfdata.h"
#include "sip_manager/bodies/pidfdevice.h"
#include "sip_manager/bodies/pidffield.h"
#include "sip_manager/bodies/pidftuple.h"

namespace mdl {

class PidfContents;

// What a presence document said, kept small: only what it has, one item after another in one
// block of bytes (URIs as their text). A list of thousands keeps one per member, and most
// documents fill a few of their person data's twenty-odd members and one tuple. A text or flag
// of the person data is read without unpacking the rest; the other parts are unpacked when
// asked for. A value type.
class PackedPresenceDocument {
public:
    // What `document` read: its person data (the collaboration flag only when true), tuples,
    // devices and fields, each under its key.
    explicit PackedPresenceDocument(const PidfContents& document);

    // The person data; false, leaving `data` alone, when the document had none.
    bool GetData(PidfData& data) const;
    // One text or flag of the person data as its getter answers: false when absent.
    bool GetText(bool (PidfData::*get)(std::wstring&) const, std::wstring& text) const;
    bool GetFlag(bool (PidfData::*get)(bool&) const, bool& flag) const;
    std::map<std::wstring, PidfTuple> GetTuples() const;
    std::map<std::wstring, PidfDevice> GetDevices() const;
    std::map<std::wstring, PidfField> GetFields() const;

private:
    std::string bytes_;
};

}  // namespace mdl
