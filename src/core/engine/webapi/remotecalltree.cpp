/*
 * Flattens one remote call into a property tree for the JSON writer. The two forms share one run
 * of put calls, with the event's extra fields slotted in between, and since a property tree keeps
 * insertion order, that run is also the key order of the document.
 */
#include "engine/webapi/remotecalltree.h"

#include "engine/core/iremotecallchannel.h"
#include "engine/webapi/jsonflag.h"

namespace sdk::rest {

namespace {

using Tree = boost::property_tree::wptree;

// Empty while the call's dialog has no state.
std::wstring StateName(const mdl::IRemoteCallChannel& call) {
    // The state's number indexes the name table directly, so the table needs an entry for every
    // state GetState can deliver, in enum order.
    mdl::DialogInfo::State state{};
    if (!call.GetState(state)) return {};
    return std::wstring(mdl::kDialogStateNames[state]);
}

// Parameter names are tree paths, so a dotted name nests.
void PutParams(Tree& tree, const wchar_t* name, const mdl::IRemoteCallChannel::Params& params) {
    // Without parameters the key is left out altogether instead of appearing with an empty value.
    if (params.empty()) return;
    Tree child;
    // A parameter "a.b" with value 1 becomes a node a holding b = 1. If "a" has a value too, that
    // node carries both text and a child, which JSON cannot express.
    for (const auto& [key, value] : params) child.put(key, value);
    tree.add_child(name, child);
}

}  // namespace

Tree RemoteCallTree(const mdl::IRemoteCallChannel& call, RemoteCallForm form) {
    const bool event = form == RemoteCallForm::Event;
    Tree tree;
    if (event) tree.put(L"eventType", L"remoteCallCreated");
    tree.put(L"callId", call.GetCallId());
    tree.put(L"fromDisplayName", call.GetFromDisplayName());
    tree.put(L"fromNumber", call.GetFromNumber());
    tree.put(L"fromInternal", JsonFlag(call.IsFromInternal()));
    tree.put(L"toDisplayName", call.GetToDisplayName());
    tree.put(L"toNumber", call.GetToNumber());
    tree.put(L"toInternal", JsonFlag(call.IsToInternal()));
    tree.put(L"isLocalCall", JsonFlag(call.IsLocalCall()));
    tree.put(L"isOwnDevice", JsonFlag(call.IsOwnDevice()));
    if (event) tree.put(L"stateName", StateName(call));
    tree.put(L"fromAnswerPlace", call.GetFromAnswerPlace());
    tree.put(L"toAnswerPlace", call.GetToAnswerPlace());
    tree.put(L"pickupState", JsonFlag(call.CanPickUp()));
    tree.put(L"info", call.GetInfo());
    if (event) {
        mdl::IRemoteCallChannel::Params params;
        call.GetRemoteTargetParams(params);
        PutParams(tree, L"remoteParams", params);
        // The map is reused, so it is emptied to keep remote parameters out of the local ones.
        params.clear();
        call.GetLocalTargetParams(params);
        PutParams(tree, L"localParams", params);
    }
    return tree;
}

}  // namespace sdk::rest
