#include "sip_manager/ua/publishappdialogset.h"

namespace mdl {

PublishAppDialogSet::PublishAppDialogSet(sip::DialogUsageManager& dum,
                                         std::weak_ptr<Publication> publication)
    : sip::AppDialogSet(dum), publication_(std::move(publication)) {}

PublishAppDialogSet::~PublishAppDialogSet() = default;

}  // namespace mdl
