// The addresses of the call-control API: every path segment and query value percent-encoded.
#include <gtest/gtest.h>

#include <string>

#include "engine/remotecalls/callcontrolmanager.h"

namespace mdl::callcontrol {
namespace {

struct UrlCase {
    const char* name;
    // The segments after the user, unencoded; BuildUrl puts the slashes between them.
    std::vector<std::wstring> path;
    // Names and values unencoded, written in the given order and joined with "&".
    std::vector<std::pair<std::wstring, std::wstring>> query;
    std::wstring expected;
};

class CallControlUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(CallControlUrlTest, SegmentsAndValuesAreEncoded) {
    EXPECT_EQ(CallControlManager::BuildUrl(L"https://lab:8443", L"lab.test", L"alice",
                                           GetParam().path, GetParam().query),
              GetParam().expected);
}

// A plus is sent as %2B since servers commonly read a bare one in a query as a space; a real space
// is sent as %20. In "../x?t=1&y" the dots stay, but the slash, "?", "=" and "&" are encoded,
// leaving one segment. An empty query adds no "?".
INSTANTIATE_TEST_SUITE_P(
    Cases, CallControlUrlTest,
    ::testing::Values(
        UrlCase{"List",
                {L"list"},
                {{L"t", L"tk"}},
                L"https://lab:8443/api/call/remote/lab.test/alice/list?t=tk"},
        // Every plus is encoded, not only a leading one.
        UrlCase{"MakeCall",
                {L"desktop", L"call"},
                {{L"t", L"a+b"}, {L"destination", L"+49 30+1"}},
                L"https://lab:8443/api/call/remote/lab.test/alice/desktop/call?t=a%2Bb&"
                L"destination=%2B49%2030%2B1"},
        UrlCase{"MoveToADeviceWithSlashAndSpace",
                {L"move", L"desktop", L"desk/2 b", L"cti-1"},
                {{L"t", L"tk"}},
                L"https://lab:8443/api/call/remote/lab.test/alice/move/desktop/desk%2F2%20b/"
                L"cti-1?t=tk"},
        // A call id cannot leave its segment or start a query.
        UrlCase{"HostileCallId",
                {L"hangup", L"../x?t=1&y"},
                {{L"t", L"tk"}},
                L"https://lab:8443/api/call/remote/lab.test/alice/hangup/..%2Fx%3Ft%3D1%26y?t=tk"},
        UrlCase{"DeviceIdOutsideAscii",
                {L"move", L"desktop", L"B\u00fcro", L"c"},
                {},
                L"https://lab:8443/api/call/remote/lab.test/alice/move/desktop/B%C3%BCro/c"}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return info.param.name; });

TEST(CallControlManagerTest, OnlyTheKnownDeviceTypesCanBeControlled) {
    // An empty HTTP manager is enough, because these questions are answered without a request.
    CallControlManager manager{std::weak_ptr<IHttpManager>()};
    for (const wchar_t* type : {L"desktop", L"mobile", L"soft", L"mobile_voip", L"external_pbx"})
        EXPECT_TRUE(manager.SupportsCallControl(type)) << type;
    // The check is case-sensitive: "Desktop" is refused here although SetSelectedDeviceType
    // accepts it below, since the setter lowers the case first.
    for (const wchar_t* type : {L"Desktop", L"all", L"fxs", L"unknown", L"none", L""})
        EXPECT_FALSE(manager.SupportsCallControl(type)) << type;
    EXPECT_EQ(manager.GetSelectedDeviceType(), L"none");
    manager.SetSelectedDeviceType(L"Desktop");
    EXPECT_EQ(manager.GetSelectedDeviceType(), L"desktop");
}

TEST(CallControlManagerTest, AMakeCallOnAnUncontrolledDeviceSendsNothing) {
    CallControlManager manager{std::weak_ptr<IHttpManager>()};
    int signals = 0;
    boost::signals2::scoped_connection counted =
        manager.ConnectStatus(CallControlManager::Operation::MakeCall,
                              [&signals](RequestStatus, const OperationResult&) { ++signals; });
    // No device type was selected, so it is still "none". The call returns before Pending is
    // signalled, which leaves the status Idle; code that waits for a completion would wait in
    // vain.
    manager.MakeCall(L"https://lab", L"lab.test", L"alice", L"tk", L"bob", {});
    EXPECT_EQ(manager.GetStatus(CallControlManager::Operation::MakeCall), RequestStatus::Idle);
    EXPECT_EQ(signals, 0);
}

}  // namespace
}  // namespace mdl::callcontrol
