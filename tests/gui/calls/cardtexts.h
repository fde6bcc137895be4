#pragma once

#include <string>
#include <vector>

#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/izirudermanager.h"

namespace calltest {

// The cards the list shows, each as its members' texts joined by "|"; a failure notice's text
// starts with "!".
inline std::vector<std::wstring> CardTexts(const mdl::IZiruDerManager& cards) {
    std::vector<std::wstring> shown;
    for (const mdl::IZiruDerItem* card : cards.GetItems()) {
        std::wstring text = card->GetIcon() == mdl::ZiruDerIcon::Exclamation ? L"!" : L"";
        for (const mdl::IZiruDerItemMember* member : card->GetMembers())
            text += (text.empty() || text == L"!" ? L"" : L"|") + member->GetText();
        shown.push_back(text);
    }
    return shown;
}

}  // namespace calltest
