#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sip_manager/bodies/dialoginfo.h"
#include "sipstack/message/contentsbase.h"
#include "sipstack/message/uri.h"

namespace mdl {

// The body of the "dialog" event package, "application/dialog-info+xml" (RFC 4235), with the
// server's call-history extension: one DialogInfo per dialog element. Only received, never
// sent; read on first access. A value type owned by its SIP message; read on the thread that
// runs the dialogs.
class DialogInfoContents : public sip::ContentsBase<DialogInfoContents> {
public:
    enum NotifyState { full = 0, partial = 1 };
    using Dialogs = std::map<std::wstring, DialogInfo>;

    DialogInfoContents();
    DialogInfoContents(const sip::HeaderFieldValue& text, const sip::Mime& type);
    DialogInfoContents(const DialogInfoContents& other) = default;
    DialogInfoContents& operator=(const DialogInfoContents&) = delete;
    ~DialogInfoContents() override;

    static const sip::Mime& GetStaticType();
    static bool Init();

    // Read the body first when needed; always present after a successful read.
    std::int32_t GetVersion() const;
    NotifyState GetState() const;
    // A copy, without reading the body: ask for the version first.
    Dialogs GetDialogs() const { return dialogs_; }
    // Inserts a copy under its id; an id already present keeps its first dialog.
    void AddDialog(const DialogInfo& dialog);
    // The stored dialog with exactly this id, or null.
    DialogInfo* FindDialog(const std::wstring& id);

    // Writes nothing: the program never sends this body.
    std::ostream& encodeParsed(std::ostream& out) const override { return out; }
    void parse(sip::ParseBuffer& pb) override;
    const char* errorContext() const override { return "DialogInfoContents"; }

private:
    friend class DialogInfoContentsHandler;

    Dialogs dialogs_;
    std::optional<sip::Uri> entity_;
    std::optional<NotifyState> state_;
    std::optional<std::int32_t> version_;
};

static const bool invokeDialogInfoContentsInit = DialogInfoContents::Init();

}  // namespace mdl
