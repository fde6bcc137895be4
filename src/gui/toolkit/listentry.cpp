#include "toolkit/listentry.h"

namespace gui {

ListEntry::~ListEntry() = default;

bool ListEntry::CanBeCurrent() const { return true; }

bool ListEntry::CanBeSelected() const { return true; }

bool ListEntry::AcceptsFocus() const { return true; }

}  // namespace gui
