#include "engine/core/deviceactivationmanager.h"

#include <gtest/gtest.h>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/json_parser/error.hpp>

#include "engine/core/md5hex.h"

namespace {

using mdl::DeviceActivationInfo;
using mdl::DeviceActivationManager;

TEST(DeviceActivationManager, ReadsTheFourFieldsAsUtf8) {
    DeviceActivationInfo info;
    DeviceActivationManager::ParseActivationResponse(
        info,
        R"({"userId":"j\u00fcrgen","ticket":"T-1","baseUrl":"https://pbx.example:8443","domain":"example","extra":1})");
    EXPECT_EQ(info.userId, L"j\u00fcrgen");
    EXPECT_EQ(info.ticket, L"T-1");
    EXPECT_EQ(info.baseUrl, L"https://pbx.example:8443");
    EXPECT_EQ(info.domain, L"example");
}

TEST(DeviceActivationManager, BadRepliesThrowTheReadersErrorsAndLeaveTheRecord) {
    struct Case {
        const char* json;
        bool missingKey;  // else malformed
    };
    const Case cases[] = {
        {"", false},
        {"{\"userId\":\"u\",", false},
        {"not json", false},
        {R"({"userId":"u","ticket":"t","baseUrl":"b"})", true},
        {R"({"ticket":"t","baseUrl":"b","domain":"d"})", true},
        {"{}", true},
    };
    for (const auto& c : cases) {
        DeviceActivationInfo info{L"keep", L"keep", L"keep", L"keep"};
        if (c.missingKey) {
            try {
                DeviceActivationManager::ParseActivationResponse(info, c.json);
                ADD_FAILURE() << "no exception for " << c.json;
            } catch (const boost::property_tree::ptree_bad_path& e) {
                EXPECT_NE(std::string(e.what()).find("No such node"), std::string::npos)
                    << e.what();
            }
        } else {
            EXPECT_THROW(DeviceActivationManager::ParseActivationResponse(info, c.json),
                         boost::property_tree::json_parser::json_parser_error)
                << c.json;
        }
        EXPECT_EQ(info.ticket, L"keep") << c.json;
    }
}

TEST(Md5Hex, DigestsTheLowBytesOfEachCharacter) {
    EXPECT_EQ(mdl::Md5Hex(L""), L"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(mdl::Md5Hex(L"abc"), L"900150983cd24fb0d6963f7d28e17f72");
    // U+00E9 is digested as the single byte 0xE9, not as its UTF-8 form.
    EXPECT_EQ(mdl::Md5Hex(L"\u00e9"), L"3406877694691ddd1dfb0aca54681407");
}

}  // namespace
