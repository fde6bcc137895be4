#include "engine/core/deviceactivationrecord.h"

#include <gtest/gtest.h>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/json_parser/error.hpp>

#include "engine/core/md5hex.h"
#include "orliskutils/textconversion.h"

namespace {

using mdl::DeviceActivationInfo;

TEST(DeviceActivationRecord, ReadsTheFourFieldsAsUtf8) {
    const DeviceActivationInfo info = mdl::ParseActivationResponse(
        R"({"userId":"j\u00fcrgen","ticket":"T-1","baseUrl":"https://pbx.example:8443","domain":"example","extra":1})");
    EXPECT_EQ(info.userId, L"j\u00fcrgen");
    EXPECT_EQ(info.ticket, L"T-1");
    EXPECT_EQ(info.baseUrl, L"https://pbx.example:8443");
    EXPECT_EQ(info.domain, L"example");
}

TEST(DeviceActivationRecord, BadRepliesThrowTheReadersErrors) {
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
        if (c.missingKey) {
            try {
                mdl::ParseActivationResponse(c.json);
                ADD_FAILURE() << "no exception for " << c.json;
            } catch (const boost::property_tree::ptree_bad_path& e) {
                EXPECT_NE(std::string(e.what()).find("No such node"), std::string::npos)
                    << e.what();
            }
        } else {
            EXPECT_THROW(mdl::ParseActivationResponse(c.json),
                         boost::property_tree::json_parser::json_parser_error)
                << c.json;
        }
    }
}

TEST(DeviceActivationRecord, WrittenRecordsReadBackUnchanged) {
    const DeviceActivationInfo records[] = {
        {L"alice", L"T-1", L"https://pbx.example:8443/rest", L"example.com"},
        {L"j\u00fcrgen \U0001F600", L"a\"b\\c", L"line\nbreak\ttab\x01", L""},
        {L"", L"", L"", L""},
    };
    for (const auto& record : records) {
        const std::wstring text = mdl::SerializeDeviceActivationInfo(record);
        const DeviceActivationInfo back =
            mdl::ParseActivationResponse(orlisk::ToNarrowString(text));
        EXPECT_EQ(back.userId, record.userId);
        EXPECT_EQ(back.ticket, record.ticket);
        EXPECT_EQ(back.baseUrl, record.baseUrl);
        EXPECT_EQ(back.domain, record.domain);
    }
    EXPECT_EQ(mdl::SerializeDeviceActivationInfo({L"u", L"t", L"https://h/x", L"d"}),
              L"{\n    \"userId\": \"u\",\n    \"ticket\": \"t\",\n    \"baseUrl\": "
              L"\"https:\\/\\/h\\/x\",\n    \"domain\": \"d\"\n}\n");
}

TEST(Md5Hex, DigestsTheLowBytesOfEachCharacter) {
    EXPECT_EQ(mdl::Md5Hex(L""), L"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(mdl::Md5Hex(L"abc"), L"900150983cd24fb0d6963f7d28e17f72");
    // U+00E9 is digested as the single byte 0xE9, not as its UTF-8 form.
    EXPECT_EQ(mdl::Md5Hex(L"\u00e9"), L"3406877694691ddd1dfb0aca54681407");
}

}  // namespace
