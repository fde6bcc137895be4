#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ishortcut.h"

// The two XML forms of presence shortcuts. The local form keeps the whole list in the user's
// settings when the server has no shortcut service:
//   <ss><s
//   id=".."><n/><a/><availability/><d/><dm/><o/><ii/><divmode/><diversionPhoneNumber/></s></ss>
// The server form is one shortcut per request body, one or many in a reply:
//   <presenceShortcuts><presenceShortcut id=".."><name/><activityId/><available/><durationType/>
//   <durationMinutes/><applyDiversionNumber/><diversionPhoneNumber/><order/><imageId/>
//   </presenceShortcut></presenceShortcuts>
// One reader takes both; names are matched by local name with exact case.
namespace mdl::presence {

using ShortcutList = std::vector<std::shared_ptr<IShortcut>>;

// The shortcuts of either form in document order; those completed before a parse error when
// the document is not well-formed (the error is logged under `readerName`). Never throws.
ShortcutList ReadShortcuts(std::wstring_view readerName, std::string_view utf8Document);

// One server-form element without a declaration. An empty id is written as a fresh UUID; the
// shortcut keeps its empty id.
std::string WriteShortcut(const IShortcut& shortcut);

// The local form of the list, no declaration; "<ss></ss>" for an empty list.
std::string WriteLocalShortcuts(const ShortcutList& shortcuts);

// True when a's name sorts before b's, letter case ignored (upper-cased in the global locale).
bool CompareShortcutsByName(const std::shared_ptr<IShortcut>& a,
                            const std::shared_ptr<IShortcut>& b);

}  // namespace mdl::presence
