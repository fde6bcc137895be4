#include "sip_manager/bodies/dialoginfocontentshandler.h"

#include "orliskutils/textconversion.h"
#include "sip_manager/bodies/bodynamespaces.h"
#include "sip_manager/bodies/bodytext.h"
#include "sip_manager/bodies/dialoginfocontents.h"
#include "sipstack/message/parseexception.h"
#include "xml/parseexception.h"

namespace mdl {
namespace {

constexpr std::wstring_view kEvents[] = {L"cancelled",
                                         L"rejected",
                                         L"replaced",
                                         L"local-bye",
                                         L"remote-bye",
                                         L"error",
                                         L"timeout",
                                         L"cti-not-found",
                                         L"cti-local-early-terminate",
                                         L"cti-remote-early-terminate"};
// The history party elements; an element's index is its slot.
constexpr std::wstring_view kParties[] = {L"no-answer", L"diverted-by", L"picked-up-from",
                                          L"parked", L"parked-by"};
constexpr DialogHistoryEntry::Kind kPartyKinds[] = {
    DialogHistoryEntry::noAnswer, DialogHistoryEntry::divertedBy, DialogHistoryEntry::pickedUpFrom,
    DialogHistoryEntry::parked, DialogHistoryEntry::parked};

template <std::size_t N>
int IndexOf(const std::wstring_view (&names)[N], std::wstring_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return static_cast<int>(i);
    }
    return -1;
}

std::optional<std::wstring> NonEmpty(const SaxAttributes& attributes, std::wstring_view name) {
    std::wstring value = attributes.GetValueOrEmpty(name);
    if (value.empty()) return std::nullopt;
    return value;
}

sip::Uri UriOf(const std::wstring& text) {
    try {
        return bodytext::ToUri(text);
    } catch (const sip::ParseException&) {
        throw XMLSAX::ParseException("Invalid uri");
    }
}

}  // namespace

DialogInfoContentsHandler::DialogInfoContentsHandler(DialogInfoContents& document)
    : document_(document) {}

DialogInfoContentsHandler::~DialogInfoContentsHandler() = default;

void DialogInfoContentsHandler::StartElement(const SaxName& name, const SaxAttributes& attributes) {
    text_.clear();
    if (name.Is(bodyns::kDialogInfo, L"dialog-info")) {
        StartDocument(attributes);
    } else if (name.namespaceUri == bodyns::kDialogInfo) {
        if (inDialog_ && dialog_ && StartDialogPart(name, attributes)) return;
        if (name.localName == L"dialog" && inDialogInfo_) StartDialog(attributes);
        if (name.localName == L"param") StartParam(attributes);
    } else if (name.namespaceUri == bodyns::kVendorDialogInfo) {
        StartHistory(name, attributes);
    }
}

void DialogInfoContentsHandler::StartDocument(const SaxAttributes& attributes) {
    inDialogInfo_ = true;
    document_.entity_ = UriOf(attributes.GetValueOrEmpty(L"entity"));
    const auto version = bodytext::ToInt32(attributes.GetValueOrEmpty(L"version"));
    if (!version) throw XMLSAX::ParseException("Invalid version attribute");
    document_.version_ = *version;
    const std::wstring state = attributes.GetValueOrEmpty(L"state");
    if (state == L"full") {
        document_.state_ = DialogInfoContents::full;
    } else if (state == L"partial") {
        document_.state_ = DialogInfoContents::partial;
    } else {
        throw XMLSAX::ParseException("Invalid notify state attribute");
    }
}

void DialogInfoContentsHandler::StartDialog(const SaxAttributes& attributes) {
    inDialog_ = true;
    const std::wstring id = attributes.GetValueOrEmpty(L"id");
    if (id.empty()) throw XMLSAX::ParseException("Invalid id attribute");
    dialog_ = std::make_unique<DialogInfo>(id);
    dialog_->callId_ = NonEmpty(attributes, L"call-id");
    dialog_->localTag_ = NonEmpty(attributes, L"local-tag");
    dialog_->remoteTag_ = NonEmpty(attributes, L"remote-tag");
    const std::wstring direction = attributes.GetValueOrEmpty(L"direction");
    if (direction == L"initiator") dialog_->direction_ = DialogInfo::initiator;
    // RFC 4235 spells the called side "recipient"; "receiver" is kept for the peers that write it.
    if (direction == L"recipient" || direction == L"receiver")
        dialog_->direction_ = DialogInfo::receiver;
}

// The elements inside a dialog; false when `name` is none of them.
bool DialogInfoContentsHandler::StartDialogPart(const SaxName& name,
                                                const SaxAttributes& attributes) {
    const std::wstring& local = name.localName;
    if (local == L"state") {
        StartState(attributes);
    } else if (local == L"replaces") {
        StartReplaces(attributes);
    } else if (local == L"local") {
        inLocal_ = true;
    } else if (local == L"remote") {
        inRemote_ = true;
    } else if (local == L"target") {
        StartTarget(attributes);
    } else if (local == L"identity") {
        StartIdentity(attributes);
    } else if (local == L"duration") {
        inDuration_ = true;
    } else if (local == L"referred-by") {
        inReferredBy_ = true;
        if (auto display = NonEmpty(attributes, L"display-name"))
            dialog_->referredByDisplayName_ = display;
    } else {
        return false;
    }
    return true;
}

void DialogInfoContentsHandler::StartState(const SaxAttributes& attributes) {
    inState_ = true;
    if (const int event = IndexOf(kEvents, attributes.GetValueOrEmpty(L"event")); event >= 0)
        dialog_->event_ = static_cast<DialogInfo::Event>(event);
    dialog_->code_ = bodytext::ToInt32(attributes.GetValueOrEmpty(L"code")).value_or(0);
}

void DialogInfoContentsHandler::StartReplaces(const SaxAttributes& attributes) {
    if (auto value = NonEmpty(attributes, L"call-id")) dialog_->replacesCallId_ = value;
    if (auto value = NonEmpty(attributes, L"local-tag")) dialog_->replacesLocalTag_ = value;
    if (auto value = NonEmpty(attributes, L"remote-tag")) dialog_->replacesRemoteTag_ = value;
}

void DialogInfoContentsHandler::StartTarget(const SaxAttributes& attributes) {
    const std::wstring uri = attributes.GetValueOrEmpty(L"uri");
    if (uri.empty()) return;
    inTarget_ = true;
    const sip::Uri target = UriOf(uri);
    if (inLocal_) {
        dialog_->localTarget_ = target;
    } else if (inRemote_) {
        dialog_->remoteTarget_ = target;
    }
}

void DialogInfoContentsHandler::StartIdentity(const SaxAttributes& attributes) {
    if (!inLocal_ && !inRemote_) return;
    inIdentity_ = true;
    if (auto display = NonEmpty(attributes, L"display-name")) {
        (inLocal_ ? dialog_->localDisplayName_ : dialog_->remoteDisplayName_) = display;
    }
}

void DialogInfoContentsHandler::StartParam(const SaxAttributes& attributes) {
    const std::wstring pname = attributes.GetValueOrEmpty(L"pname");
    if (pname.empty() || !dialog_ || !inTarget_) return;
    if (inLocal_) {
        dialog_->localTargetParams_.emplace(pname, attributes.GetValueOrEmpty(L"pval"));
    } else if (inRemote_) {
        dialog_->remoteTargetParams_.emplace(pname, attributes.GetValueOrEmpty(L"pval"));
    }
}

void DialogInfoContentsHandler::StartHistory(const SaxName& name, const SaxAttributes& attributes) {
    if (name.localName == L"history") {
        inHistory_ = true;
        const std::wstring ref = attributes.GetValueOrEmpty(L"ref");
        if (ref.empty()) throw XMLSAX::ParseException("Invalid ref attribute");
        history_ = std::make_unique<DialogHistory>();
        history_->ref = ref;
    } else if (const int slot = IndexOf(kParties, name.localName); slot >= 0 && inHistory_) {
        parties_[static_cast<std::size_t>(slot)] = attributes.GetValueOrEmpty(L"display-name");
    }
}

void DialogInfoContentsHandler::Characters(std::wstring_view text) {
    const std::wstring piece = bodytext::Trim(text);
    if (piece.empty() || !dialog_ || !ReadPiece(piece)) text_ += piece;
}

// A piece of text inside a dialog's elements; false when it belongs to none of them.
bool DialogInfoContentsHandler::ReadPiece(const std::wstring& piece) {
    if (inState_) {
        if (const int state = IndexOf(kDialogStateNames, piece); state >= 0)
            dialog_->state_ = static_cast<DialogInfo::State>(state);
    }
    if (inIdentity_) {
        const sip::Uri identity = UriOf(piece);
        if (inLocal_) {
            dialog_->localIdentity_ = identity;
        } else if (inRemote_) {
            dialog_->remoteIdentity_ = identity;
        }
    }
    if (inDuration_) {
        const auto duration = bodytext::ToInt32(piece);
        if (!duration) throw XMLSAX::ParseException("Invalid duration attribute");
        dialog_->duration_ = *duration;
    }
    if (!inReferredBy_) return false;
    dialog_->referredBy_ = UriOf(piece);
    return true;
}

void DialogInfoContentsHandler::EndElement(const SaxName& name) {
    if (name.namespaceUri == bodyns::kDialogInfo) {
        EndDialogPart(name.localName);
    } else if (name.namespaceUri == bodyns::kVendorDialogInfo) {
        EndHistory(name);
    }
    text_.clear();
}

void DialogInfoContentsHandler::EndDialogPart(const std::wstring_view local) {
    if (local == L"dialog-info") inDialogInfo_ = false;
    if (local == L"state") inState_ = false;
    if (local == L"local") inLocal_ = false;
    if (local == L"remote") inRemote_ = false;
    if (local == L"identity") inIdentity_ = false;
    if (local == L"duration") inDuration_ = false;
    if (local == L"referred-by") inReferredBy_ = false;
    if (local == L"target") inTarget_ = false;
    if (local == L"dialog") {
        inDialog_ = false;
        if (dialog_) document_.AddDialog(*dialog_);
        dialog_.reset();
    }
}

void DialogInfoContentsHandler::EndHistory(const SaxName& name) {
    if (name.localName == L"history") {
        inHistory_ = false;
        if (!history_) return;
        if (DialogInfo* dialog = document_.FindDialog(history_->ref)) dialog->history_ = *history_;
        history_.reset();
        return;
    }
    const int slot = IndexOf(kParties, name.localName);
    if (slot < 0 || !parties_[static_cast<std::size_t>(slot)] || text_.empty()) return;
    sip::NameAddr party(sip::Uri(orlisk::ToNarrowString(text_)));
    const std::wstring& display = *parties_[static_cast<std::size_t>(slot)];
    if (!display.empty()) party.displayName() = orlisk::ToNarrowString(display);
    if (history_) history_->entries.push_back({kPartyKinds[slot], party});
}

}  // namespace mdl
