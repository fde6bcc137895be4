#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "sip_manager/bodies/dialoghistory.h"
#include "sip_manager/bodies/dialoginfo.h"
#include "sip_manager/bodies/xmlbodyhandler.h"

namespace mdl {

class DialogInfoContents;

// Reads a dialog-info document (RFC 4235 section 4) and the server's history extension into a
// DialogInfoContents: flags for the elements it is inside, the dialog and history being read,
// and one slot per history party element. A dialog reaches the document at its end tag; a
// history attaches to a dialog that ended before it. Created for one read of one body, on the
// reading thread.
class DialogInfoContentsHandler : public XmlBodyHandler {
public:
    explicit DialogInfoContentsHandler(DialogInfoContents& document);
    ~DialogInfoContentsHandler() override;

    void StartElement(const SaxName& name, const SaxAttributes& attributes) override;
    void EndElement(const SaxName& name) override;
    void Characters(std::wstring_view text) override;

private:
    void StartDocument(const SaxAttributes& attributes);
    void StartDialog(const SaxAttributes& attributes);
    void StartState(const SaxAttributes& attributes);
    void StartReplaces(const SaxAttributes& attributes);
    void StartTarget(const SaxAttributes& attributes);
    void StartIdentity(const SaxAttributes& attributes);
    void StartParam(const SaxAttributes& attributes);
    void StartHistory(const SaxName& name, const SaxAttributes& attributes);
    bool StartDialogPart(const SaxName& name, const SaxAttributes& attributes);
    void EndHistory(const SaxName& name);
    void EndDialogPart(const std::wstring_view local);
    bool ReadPiece(const std::wstring& piece);

    DialogInfoContents& document_;
    std::unique_ptr<DialogInfo> dialog_;
    std::unique_ptr<DialogHistory> history_;
    // The display name of each history party element, by entry kind (parked-by shares parked's
    // kind but has its own slot, the fifth).
    std::array<std::optional<std::wstring>, 5> parties_;
    std::wstring text_;
    bool inDialogInfo_ = false;
    bool inDialog_ = false;
    bool inState_ = false;
    bool inLocal_ = false;
    bool inRemote_ = false;
    bool inIdentity_ = false;
    bool inDuration_ = false;
    bool inReferredBy_ = false;
    bool inTarget_ = false;
    bool inHistory_ = false;
};

}  // namespace mdl
