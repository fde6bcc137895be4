/*
 * Feeds ParseExclusionList() lists with quotes, backslashes and stray commas, and compares the
 * resulting set of names.
 */
#include "gui/desktop/loadlibraryhookimpl.h"

#include <cwchar>

#include <gtest/gtest.h>

namespace {

using Names = std::set<std::wstring>;

TEST(LoadLibraryHookTest, TheExclusionListIsReadAsAnEscapedList) {
    // Names are lowered, so X.DLL and x.dll merge into one; blanks after a comma stay, and a
    // trailing comma adds an empty name.
    struct Case {
        const wchar_t* list;
        Names names;
    } const cases[] = {
        {L"", {}},
        {L"Foo.dll, bar.dll", {L"foo.dll", L" bar.dll"}},
        {L"\"a,b.dll\",c.dll", {L"a,b.dll", L"c.dll"}},
        {L"a\\,b.dll", {L"a,b.dll"}},
        {L"x.dll,", {L"x.dll", L""}},
        {L"X.DLL,x.dll", {L"x.dll"}},
        {L"q\\\"uote.dll", {L"q\"uote.dll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list, c.list + std::wcslen(c.list)));
        EXPECT_EQ(localmachine::LoadLibraryHookImpl::ParseExclusionList(c.list), c.names);
    }
}

}  // namespace
