#include "engine/core/settingnotfound.h"

#include "orliskutils/textconversion.h"

namespace mdl {

SettingNotFound::SettingNotFound(const std::wstring& key)
    : key_(key),
      message_("SettingNotFound exception: did not find: " + orlisk::ToNarrowString(key)) {}

}  // namespace mdl
