#include "gui/desktop/clockpreference.h"

#include <langinfo.h>
#include <locale.h>

#include <string_view>

namespace gui {

bool Is12HourClock() {
    const locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale) return false;
    const std::string_view format = nl_langinfo_l(T_FMT, locale);
    const bool twelve = format.find("%I") != std::string_view::npos ||
                        format.find("%l") != std::string_view::npos ||
                        format.find("%r") != std::string_view::npos;
    freelocale(locale);
    return twelve;
}

}  // namespace gui
