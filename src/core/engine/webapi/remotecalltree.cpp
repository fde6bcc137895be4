#include "engine/webapi/remotecalltree.h"

#include "engine/core/iremotecallchannel.h"
#include "engine/webapi/jsonflag.h"

namespace sdk::rest {

namespace {

using Tree = boost::property_tree::wptree;

void PutParty(Tree& tree, const std::wstring& prefix,
              const std::optional<mdl::RemoteCallParty>& party) {
    const mdl::RemoteCallParty none;
    const auto& p = party ? *party : none;
    tree.put(prefix + L"DisplayName", p.displayName);
    tree.put(prefix + L"Number", p.number.empty() ? p.address : p.number);
    tree.put(prefix + L"Internal", JsonFlag(p.internal));
}

// Parameter names are tree paths, so a dotted name nests.
void PutParams(Tree& tree, const wchar_t* name, const mdl::IRemoteCallChannel::Params& params) {
    if (params.empty()) return;
    Tree child;
    for (const auto& [key, value] : params) child.put(key, value);
    tree.add_child(name, child);
}

}  // namespace

Tree RemoteCallTree(const mdl::IRemoteCallChannel& call, RemoteCallForm form) {
    const bool event = form == RemoteCallForm::Event;
    const auto from = call.GetFrom();
    const auto to = call.GetTo();
    Tree tree;
    if (event) tree.put(L"eventType", L"remoteCallCreated");
    tree.put(L"callId", call.GetCallId());
    PutParty(tree, L"from", from);
    PutParty(tree, L"to", to);
    tree.put(L"isLocalCall", JsonFlag(call.IsLocalCall()));
    tree.put(L"isOwnDevice", JsonFlag(call.IsOwnDevice()));
    if (event) tree.put(L"stateName", call.GetStateName());
    tree.put(L"fromAnswerPlace", from ? from->answerPlace : std::wstring());
    tree.put(L"toAnswerPlace", to ? to->answerPlace : std::wstring());
    tree.put(L"pickupState", JsonFlag(call.CanPickUp()));
    tree.put(L"info", call.GetInfo());
    if (event) {
        PutParams(tree, L"remoteParams", call.GetRemoteParams());
        PutParams(tree, L"localParams", call.GetLocalParams());
    }
    return tree;
}

}  // namespace sdk::rest
