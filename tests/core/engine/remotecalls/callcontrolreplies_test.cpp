// The JSON documents of the call-control API, read and written as the server exchanges them.
#include "engine/remotecalls/callcontrolreplies.h"

#include <gtest/gtest.h>

#include <string>

namespace mdl::callcontrol {
namespace {

using Device = ICallControlManager::RegisteredDevice;
using Devices = CallControlReplies::Devices;
using Parked = CallControlReplies::ParkedCalls;

TEST(CallControlRepliesTest, TheMakeCallBodyListsParametersInNameOrderAsText) {
    // Given as z, a to show that the writer sorts by name and does not keep the caller's order.
    const std::string body = CallControlReplies::BuildMakeCallBody({{L"z", false}, {L"a", true}});
    // The searched text includes the space after the colon, so these checks depend on the writer's
    // spacing as well as on its content.
    const auto a = body.find("\"key\": \"a\"");
    const auto z = body.find("\"key\": \"z\"");
    ASSERT_NE(a, std::string::npos) << body;
    ASSERT_NE(z, std::string::npos) << body;
    EXPECT_LT(a, z);
    // The flags are written as JSON strings, "true" and "false" in quotes, not as JSON booleans.
    EXPECT_NE(body.find("\"value\": \"true\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"value\": \"false\""), std::string::npos) << body;
    EXPECT_LT(body.find("\"call\": \"\""), body.find("\"parameters\"")) << body;
    const std::string empty = CallControlReplies::BuildMakeCallBody({});
    EXPECT_NE(empty.find("\"call\": \"\""), std::string::npos) << empty;
    // With no parameters the member is left out altogether instead of being written as an empty
    // list.
    EXPECT_EQ(empty.find("parameters"), std::string::npos) << empty;
}

struct DevicesCase {
    const char* name;
    std::string body;
    // In document order, with the device type in lower case; the id and subtype keep their case.
    Devices expected;
};

class RegisteredDevicesTest : public ::testing::TestWithParam<DevicesCase> {};

TEST_P(RegisteredDevicesTest, ReadsWhatTheDocumentHolds) {
    // The parser reports nothing about bad input: text that is not JSON, an empty body and a
    // document without devices give the same empty list.
    EXPECT_EQ(CallControlReplies::ParseRegisteredDevices(GetParam().body), GetParam().expected);
}

// "device" may be an array or, for one device, a plain object, and the two differ in strictness. A
// lone object without "subType" is read with an empty subtype, while an array element without it
// is dropped along with whatever follows. A lone object without "id" gives no device.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisteredDevicesTest,
    ::testing::Values(
        DevicesCase{"Array",
                    R"({"devices":{"device":[{"id":"201","deviceType":"Desktop","subType":"x"},)"
                    R"({"id":"202","deviceType":"MOBILE","subType":""}]}})",
                    {{L"201", L"desktop", L"x"}, {L"202", L"mobile", L""}}},
        DevicesCase{"SingleObject",
                    R"({"devices":{"device":{"id":"201","deviceType":"Desktop"}}})",
                    {{L"201", L"desktop", L""}}},
        DevicesCase{
            "SingleObjectWithoutId", R"({"devices":{"device":{"deviceType":"Desktop"}}})", {}},
        // The element without "subType" ends the reading; the earlier one stays.
        DevicesCase{"ArrayElementMissingAMember",
                    R"({"devices":{"device":[{"id":"1","deviceType":"soft","subType":""},)"
                    R"({"id":"2","deviceType":"soft"}]}})",
                    {{L"1", L"soft", L""}}},
        // Ids and names outside ASCII pass as UTF-8, decoded once.
        DevicesCase{"Utf8",
                    "{\"devices\":{\"device\":{\"id\":\"B\xC3\xBCro 1\",\"deviceType\":"
                    "\"desktop\",\"subType\":\"\xE6\xA1\x8C\"}}}",
                    {{L"B\u00fcro 1", L"desktop", L"\u684c"}}},
        DevicesCase{"NotJson", "<html/>", {}}, DevicesCase{"Empty", "", {}},
        DevicesCase{"NoDevices", R"({"other":1})", {}}),
    [](const ::testing::TestParamInfo<DevicesCase>& info) { return info.param.name; });

struct ParkedCase {
    const char* name;
    std::string body;
    // Maps the park id to the pair of user name and timestamp, both as text.
    Parked expected;
};

class ParkedCallsTest : public ::testing::TestWithParam<ParkedCase> {};

TEST_P(ParkedCallsTest, ReadsWhatTheDocumentHolds) {
    // As with devices, unreadable input yields an empty result: the truncated case loses even the
    // "p1" that had already appeared in the text.
    EXPECT_EQ(CallControlReplies::ParseParkedCalls(GetParam().body), GetParam().expected);
}

// In the first case p1 appears for alice with 17 and again for bob with "18"; alice's entry stays,
// and her number 17 is stored as "17". A lone call may lack its timestamp, which is then empty,
// but without a user name it is skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParkedCallsTest,
    ::testing::Values(
        // A repeated park id keeps its first entry; a number is taken as its text.
        ParkedCase{"ArrayWithRepeatedId",
                   R"({"calls":{"call":[{"parkId":"p1","username":"alice","timestamp":17},)"
                   R"({"parkId":"p1","username":"bob","timestamp":"18"},)"
                   R"({"parkId":"p2","username":"bob","timestamp":"19"}]}})",
                   {{L"p1", {L"alice", L"17"}}, {L"p2", {L"bob", L"19"}}}},
        ParkedCase{"SingleObject",
                   R"({"calls":{"call":{"parkId":"p1","username":"alice"}}})",
                   {{L"p1", {L"alice", L""}}}},
        ParkedCase{"SingleObjectWithoutUser", R"({"calls":{"call":{"parkId":"p1"}}})", {}},
        ParkedCase{"Truncated", R"({"calls":{"call":[{"parkId":"p1")", {}}),
    [](const ::testing::TestParamInfo<ParkedCase>& info) { return info.param.name; });

struct DetailsCase {
    const char* name;
    std::string body;
    // Empty when the document holds no id.
    std::wstring ctiCallId;
};

class CallDetailsTest : public ::testing::TestWithParam<DetailsCase> {};

// The id is found by position, not by member name: {"id":"a","ref":"b"} gives "b". A member added
// after the id in the reply would therefore be taken for it.
TEST_P(CallDetailsTest, TheLastMemberOfTheCallIsItsId) {
    const auto details = CallControlReplies::ParseCallDetails(GetParam().body);
    EXPECT_EQ(details.first, GetParam().ctiCallId);
    // The second text of the pair stays empty in each of these cases, including those where an id
    // is found.
    EXPECT_EQ(details.second, L"");
}

// "call" has to be an object: the plain string "cti-1" is not taken as an id and gives the same
// empty text as a missing "call".
INSTANTIATE_TEST_SUITE_P(
    Cases, CallDetailsTest,
    ::testing::Values(DetailsCase{"OneMember", R"({"call":{"id":"cti-123"}})", L"cti-123"},
                      DetailsCase{"TwoMembers", R"({"call":{"id":"a","ref":"b"}})", L"b"},
                      DetailsCase{"PlainString", R"({"call":"cti-1"})", L""},
                      DetailsCase{"Missing", R"({"other":{}})", L""},
                      DetailsCase{"Empty", "", L""}),
    [](const ::testing::TestParamInfo<DetailsCase>& info) { return info.param.name; });

TEST(CallControlRepliesTest, AnErrorReplyFillsOnlyTheTextsItHas) {
    OperationResult result;
    // Set beforehand, as the parser fills in an existing result; the check for 403 below shows
    // that it leaves the status alone.
    result.httpStatus = 403;
    CallControlReplies::ParseErrorResponse(
        R"({"validationResult":{"field":{"code":"E12","description":"Nicht erlaubt \u00fc"}}})",
        result);
    EXPECT_EQ(result.code, L"E12");
    EXPECT_EQ(result.description, L"Nicht erlaubt \u00fc");
    EXPECT_EQ(result.fieldName, L"");
    EXPECT_EQ(result.name, L"");
    EXPECT_EQ(result.httpStatus, 403);
    // Here "field" is an array where an object is expected. Nothing is taken from it, not even the
    // code "x", and the result stays equal to a default one.
    OperationResult unread;
    CallControlReplies::ParseErrorResponse(R"({"validationResult":{"field":[{"code":"x"}]}})",
                                           unread);
    EXPECT_EQ(unread, OperationResult{});
}

}  // namespace
}  // namespace mdl::callcontrol
