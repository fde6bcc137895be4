#include "gui/desktop/timelocale.h"

#include <clocale>
#include <string>

#include <wx/uilocale.h>

namespace gui {

bool UseUserTimeLocale() {
    const std::string kept = std::setlocale(LC_ALL, nullptr);
    const char* named = std::setlocale(LC_TIME, "");
    if (named == nullptr) return false;
    const std::string timeLocale = named;
    // The date picker takes its format from the toolkit's locale, which the toolkit makes current
    // for every category; the others go back to what they were right after.
    const bool toolkit = wxUILocale::UseLocaleName(timeLocale);
    std::setlocale(LC_ALL, kept.c_str());
    std::setlocale(LC_TIME, timeLocale.c_str());
    return toolkit;
}

}  // namespace gui
