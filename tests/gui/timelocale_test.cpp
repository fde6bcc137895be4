/*
 * Checks that gui::UseUserTimeLocale makes dates and times follow the time locale named in the
 * environment while numbers keep the C form. The environment has to be set before that call, and
 * the pickers are built after it, so that their texts are made under the new locale. One test
 * covers a locale the machine lacks; the other runs a table of languages, reads the text inside
 * both pickers and compares a formatted date-time as well.
 */
#include <locale.h>

#include <clocale>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <wx/datectrl.h>
#include <wx/datetime.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/desktop/isodatetime.h"
#include "gui/desktop/timelocale.h"
#include "kit/frametest.h"
#include "support/scopedenv.h"
#include "toolkit/timepickerctrlex.h"
#include "toolkit/timepickertextctrl.h"

namespace {

using guitest::FrameTest;

// A locale the test needs must exist: a machine without it would pass the C form off as the
// locale's own.
bool Generated(const std::string& name) {
    // newlocale builds a separate locale object and leaves the process's current one alone, so
    // probing does not disturb what the setlocale queries below report.
    const locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (locale == nullptr) return false;
    freelocale(locale);
    return true;
}

// Searches depth first, the window itself before its children, and returns the first text control
// found, or null when there is none.
wxTextCtrl* TextOf(wxWindow* window) {
    if (auto* text = dynamic_cast<wxTextCtrl*>(window)) return text;
    for (wxWindow* child : window->GetChildren())
        if (wxTextCtrl* text = TextOf(child)) return text;
    return nullptr;
}

std::string Number(double value) {
    char text[32];
    // snprintf takes the decimal point from LC_NUMERIC: with German numbers in force 1.25 would
    // come out as 1,25.
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// 3 February: day and month read differently in the US form and the European ones.
const wxDateTime kEnd(3, wxDateTime::Feb, 2027, 14, 5, 9);

class TimeLocaleTest : public FrameTest {
protected:
    // The end of an activity as the custom activity dialog offers it: a time and a date picker.
    void ShowPickers() {
        timePicker = new wxTimePickerCtrlEx(panel, wxID_ANY, wxTimePickerCtrlEx::FormatValue(kEnd));
        datePicker = new wxDatePickerCtrl(panel, wxID_ANY, kEnd, wxDefaultPosition, wxDefaultSize,
                                          wxDP_DROPDOWN | wxDP_SHOWCENTURY);
        caption = new wxStaticText(panel, wxID_ANY, "");
        sizer->Add(timePicker, 0, wxALL, 10);
        sizer->Add(datePicker, 0, wxALL, 10);
        sizer->Add(caption, 0, wxALL, 10);
        ShowFrame();
    }

    // The window tree owns these three; after sizer->Clear(true) they dangle until ShowPickers
    // sets them again.
    wxTimePickerCtrlEx* timePicker = nullptr;
    wxDatePickerCtrl* datePicker = nullptr;
    wxStaticText* caption = nullptr;
};

TEST_F(TimeLocaleTest, ALocaleThisMachineLacksKeepsTheCForm) {
    testsupport::ScopedEnv env;
    // LC_ALL outranks LC_TIME and LANG, so the machine's own settings cannot supply a locale that
    // exists.
    env.Set("LC_ALL", "xx_XX.UTF-8");
    ASSERT_FALSE(Generated("xx_XX.UTF-8"));
    EXPECT_FALSE(gui::UseUserTimeLocale());
    EXPECT_EQ(kEnd.Format("%x"), "02/03/27");
    EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "C");
}

TEST_F(TimeLocaleTest, DatesAndTimesFollowTheUsersTimeLocaleWhileNumbersStayInTheCForm) {
    const struct {
        const char* lang;    // LANG
        const char* lcTime;  // LC_TIME; null: unset, so that LANG decides
        std::string datePicker;
        std::string timePicker;
        std::string shortDate;  // a date-time of another day as the presence texts write it
    } cases[] = {
        {"C", nullptr, "02/03/2027", "14:05", "02/03/27 "},
        {"en_GB.UTF-8", nullptr, "03/02/2027", "14:05", "03/02/27 "},
        {"en_US.UTF-8", nullptr, "02/03/2027", "02:05 PM", "02/03/2027 "},
        {"de_DE.UTF-8", nullptr, "03.02.2027", "14:05", "03.02.2027 "},
        // LC_TIME alone decides, also beside a language this machine has no locale for.
        {"xx_XX.UTF-8", "de_DE.UTF-8", "03.02.2027", "14:05", "03.02.2027 "},
    };
    for (const auto& c : cases) {
        // In the last case this is de_DE.UTF-8, so the missing xx_XX does not fail the check
        // below.
        const std::string timeLocale = c.lcTime != nullptr ? c.lcTime : c.lang;
        SCOPED_TRACE(timeLocale);
        ASSERT_TRUE(Generated(timeLocale))
            << "the locale " << timeLocale
            << " is not generated on this machine; scripts/install-deps generates it";
        testsupport::ScopedEnv env;
        env.Unset("LC_ALL");
        env.Set("LANG", c.lang);
        if (c.lcTime != nullptr)
            env.Set("LC_TIME", c.lcTime);
        else
            env.Unset("LC_TIME");
        ASSERT_TRUE(gui::UseUserTimeLocale());

        ShowPickers();
        wxTextCtrl* dateText = TextOf(datePicker);
        ASSERT_NE(dateText, nullptr);
        EXPECT_EQ(dateText->GetValue(), c.datePicker);
        EXPECT_EQ(timePicker->GetTextCtrl()->GetValue(), c.timePicker);
        std::wstring until;
        // The reference day, 1 January, differs from 3 February, so the date is written out; noon
        // UTC is still 3 February in zones from 12 hours behind to less than 12 ahead.
        ASSERT_EQ(gui::FormatIsoDateTimeShort(L"2027-02-03T12:00:00Z", until,
                                              wxDateTime(1, wxDateTime::Jan, 2027)),
                  2);
        // The comparison stops after the date, because the time behind it depends on the machine's
        // zone.
        EXPECT_TRUE(until.starts_with(wxString(c.shortDate).ToStdWstring()))
            << wxString(until).ToStdString();
        EXPECT_EQ(Number(1.25), "1.25") << "numbers keep the C form";
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        caption->SetLabel(timeLocale + ": " + until);
        panel->Layout();
        guitest::AwaitPainted();
        guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                  ("time-locale-" + timeLocale + ".png"));
        sizer->Clear(true);
    }
}

}  // namespace
