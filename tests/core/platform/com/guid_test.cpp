/*
 * Checks the conversion of identifiers between text and bytes, and that the interfaces' constants
 * agree with their registry text. Reading takes either letter case, with or without braces;
 * printing gives capitals in braces.
 */
#include "platform/com/guid.h"

#include "platform/com/iclassfactory.h"
#include "platform/com/ioutlookapplication.h"
#include "platform/com/iunknown.h"

#include <gtest/gtest.h>

namespace {

TEST(GuidTest, ParsesTheContractFormsAndPrintsRegistryForm) {
    const com::GUID braced = com::GuidFromString("{4d2a4a16-c36e-42c4-8b2e-332ecd75dc35}");
    EXPECT_EQ(com::GuidToString(braced), "{4D2A4A16-C36E-42C4-8B2E-332ECD75DC35}");
    EXPECT_EQ(com::GuidFromString("4D2A4A16-C36E-42c4-8B2E-332ECD75DC35"), braced);
}

TEST(GuidTest, RefusesEveryOtherText) {
    // In order: nothing, empty braces, no dashes, a brace left open, a digit that is not
    // hexadecimal, one digit too many, and a dash one place off in a text of the right length.
    for (const char* text :
         {"", "{}", "4D2A4A16C36E42c48B2E332ECD75DC35", "{4D2A4A16-C36E-42c4-8B2E-332ECD75DC35",
          "4D2A4A16-C36E-42c4-8B2E-332ECD75DC3G", "4D2A4A16-C36E-42c4-8B2E-332ECD75DC355",
          "4D2A4A16-C36E-42c48-B2E-332ECD75DC35"})
        EXPECT_THROW(com::GuidFromString(text), std::invalid_argument) << text;
}

// The interfaces' identifiers are constants made while compiling: none is parsed at start.
TEST(GuidTest, InterfaceIdentifiersAreConstantsOfTheirRegistryText) {
    constexpr com::GUID unknown = com::IUnknown::kIid;
    // The last eight bytes stand in the order of the text, C000-000000000046: byte 8 is C0 and
    // byte 15 is 46.
    static_assert(unknown.data[8] == 0xC0 && unknown.data[15] == 0x46);
    const struct {
        com::GUID iid;
        const char* text;
    } cases[] = {
        {unknown, "{00000000-0000-0000-C000-000000000046}"},
        {com::IClassFactory::kIid, "{00000001-0000-0000-C000-000000000046}"},
        {com::IOutlookApplication::kIid, "{010987C4-44F4-4C27-A3A4-442D4FEBAB66}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(com::GuidToString(c.iid), c.text);
        EXPECT_EQ(com::GuidFromString(c.text), c.iid) << c.text;
    }
}

}  // namespace
