#include "history/commhistoryentry.h"

#include <utility>

#include "engine/core/subscribingindividualcontact.h"

namespace gui {

CommHistoryEntry::CommHistoryEntry(ItemPtr item, ContactPtr contact)
    : item_(std::move(item)), contact_(std::move(contact)) {}

CommHistoryEntry::~CommHistoryEntry() = default;

}  // namespace gui
