/*
 * Appends a translated end time to an activity name, choosing the sentence by the result code of
 * the date formatter.
 */
#include "contacts/presencetext.h"

#include <wx/intl.h>

#include "desktop/isodatetime.h"
#include "orliskutils/stringutils.h"

namespace gui {

namespace {

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

}  // namespace

std::wstring PresenceTextWithEnd(const std::wstring& name, const std::wstring& isoUntil,
                                 bool french) {
    std::wstring until;
    switch (FormatIsoDateTimeShort(isoUntil, until)) {
        case 1: return orlisk::FillPlaceholders(Tr(L"%1% until %2%"), {name, until});
        // Result 2 is the one case with a separate French text; result 1 uses the common text in
        // every language.
        case 2:
            return orlisk::FillPlaceholders(Tr(french ? L"%1% until_fr %2%" : L"%1% until %2%"),
                                            {name, until});
        default: return name;
    }
}

}  // namespace gui
