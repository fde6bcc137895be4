/*
 * The English texts double as lookup keys: wxGetTranslation searches the current catalogs on each
 * call and gives back the English text, placeholders included, when it finds no translation, so no
 * result is cached.
 */
#include "chat/infomessagedefaults.h"

#include <wx/intl.h>

namespace gui {

std::wstring DefaultInfoEmailSubject() {
    return wxGetTranslation(L"$CALLINGNAME tried to call you.").ToStdWstring();
}

std::wstring DefaultInfoEmailMessage() {
    return wxGetTranslation(
               L"Hello $RECIPIENTNAME,\n\n$CALLINGNAME tried to call you at $CALLINGTIME "
               L"$CALLINGDATE.\n\nAdditional contact information for $CALLINGNAME:\n\n"
               L"$CONTACTINFO\n\nBest regards,\n$YOURNAME\n")
        .ToStdWstring();
}

std::wstring DefaultInfoSmsMessage() {
    return wxGetTranslation(L"$CALLINGNAME tried to call you at $CALLINGTIME $CALLINGDATE.")
        .ToStdWstring();
}

}  // namespace gui
