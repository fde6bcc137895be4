#include "platform/com/guid.h"

#include <gtest/gtest.h>

namespace {

TEST(GuidTest, ParsesTheContractFormsAndPrintsRegistryForm) {
    const com::GUID braced = com::GuidFromString("{4d2a4a16-c36e-42c4-8b2e-332ecd75dc35}");
    EXPECT_EQ(com::GuidToString(braced), "{4D2A4A16-C36E-42C4-8B2E-332ECD75DC35}");
    EXPECT_EQ(com::GuidFromString("4D2A4A16-C36E-42c4-8B2E-332ECD75DC35"), braced);
}

TEST(GuidTest, RefusesEveryOtherText) {
    for (const char* text :
         {"", "{}", "4D2A4A16C36E42c48B2E332ECD75DC35", "{4D2A4A16-C36E-42c4-8B2E-332ECD75DC35",
          "4D2A4A16-C36E-42c4-8B2E-332ECD75DC3G", "4D2A4A16-C36E-42c4-8B2E-332ECD75DC355",
          "4D2A4A16-C36E-42c48-B2E-332ECD75DC35"})
        EXPECT_THROW(com::GuidFromString(text), std::invalid_argument) << text;
}

}  // namespace
