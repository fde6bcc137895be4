#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/menu.h>

#include "engine/remotesettings/remotesettings.h"
#include "kit/guienvironment.h"
#include "toolkit/devicemenuitems.h"
#include "toolkit/menuitemobject.h"

namespace {

using Device = mdl::callcontrol::ICallControlManager::RegisteredDevice;

// Provisioned answer places as the server sends them, installed for the test's duration.
class DeviceMenuTest : public testing::Test {
protected:
    void SetUp() override {
        Services().remoteSettings = std::make_shared<mdl::RemoteSettings>(R"(<?xml version="1.0"?>
<user-info>
  <user-settings>
    <answerplaces>
      <answerplace type="mobile" label="My mobile" uri="tel:+4799000000"/>
      <answerplace type="desk" label="Desk phone" uri="sip:desk@lab"/>
      <answerplace type="desk" label="Second desk" uri="sip:desk2@lab"/>
      <answerplace type="Soft" label="Upper-case soft" uri="sip:soft@lab"/>
      <answerplace type=" app " label="Padded app" uri="sip:app@lab"/>
      <answerplace type="web" label="&lt;b&gt;Web &amp; more" uri="sip:web@lab"/>
    </answerplaces>
  </user-settings>
</user-info>
)");
    }
    void TearDown() override { Services().remoteSettings.reset(); }
    static guitest::FakeGuiServices& Services() {
        return guitest::GuiEnvironment::Get().Services();
    }
};

TEST_F(DeviceMenuTest, AppendsOneLabelledCommandPerDeviceAfterWhatTheMenuHolds) {
    wxMenu menu;
    menu.Append(42, "Already there");
    std::vector<Device> devices = {{L"d1", L"desk", L"a"}, {L"d2", L"mobile", L""},
                                   {L"d3", L"soft", L"x"}, {L"d4", L"app", L""},
                                   {L"d5", L"fax", L""},   {L"d6", L"desk", L"b"},
                                   {L"d7", L"web", L""}};
    int counter = 5;
    gui::AppendDeviceMenuItems(menu, devices, counter);
    EXPECT_EQ(counter, 12);
    ASSERT_EQ(menu.GetMenuItemCount(), 8u);
    EXPECT_EQ(menu.FindItemByPosition(0)->GetId(), 42);
    // The first answer place of the type, matched exactly; else the type itself; shown as it is.
    const wxString labels[] = {"Desk phone", "My mobile",  "soft",         "app",
                               "fax",        "Desk phone", "<b>Web & more"};
    for (size_t k = 0; k < devices.size(); ++k) {
        const wxMenuItem* item = menu.FindItemByPosition(k + 1);
        EXPECT_EQ(item->GetId(), 1005 + static_cast<int>(k));
        EXPECT_EQ(item->GetItemLabelText(), labels[k]) << k;
        EXPECT_EQ(item->GetKind(), wxITEM_NORMAL);
        EXPECT_EQ(item->GetHelp(), "");
        EXPECT_EQ(item->GetSubMenu(), nullptr);
        const gui::MenuItemObject* carried = gui::MenuItemObject::Of(*item);
        ASSERT_NE(carried, nullptr);
        EXPECT_EQ(carried->GetDevice(), devices[k]);
    }
    EXPECT_EQ(gui::MenuItemObject::Of(*menu.FindItemByPosition(0)), nullptr);

    // The items carry copies: the caller's list may change or go.
    devices[0].id = L"changed";
    devices.clear();
    EXPECT_EQ(gui::MenuItemObject::Of(*menu.FindItem(1005))->GetDevice().id, L"d1");
}

TEST_F(DeviceMenuTest, CountsFromZeroAndLeavesTheCounterAloneForNoDevices) {
    wxMenu menu;
    int counter = 0;
    gui::AppendDeviceMenuItems(menu, {}, counter);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(menu.GetMenuItemCount(), 0u);
    gui::AppendDeviceMenuItems(menu, {{L"a", L"desk", L""}, {L"b", L"desk", L""}}, counter);
    gui::AppendDeviceMenuItems(menu, {{L"c", L"mobile", L""}}, counter);
    EXPECT_EQ(counter, 3);
    EXPECT_NE(menu.FindItem(1000), nullptr);
    EXPECT_EQ(menu.FindItem(1001)->GetItemLabel(), "Desk phone");
    EXPECT_EQ(gui::MenuItemObject::Of(*menu.FindItem(1002))->GetDevice().id, L"c");
}

TEST_F(DeviceMenuTest, ShowsTheDeviceTypeWhileNoAccountIsSignedIn) {
    Services().remoteSettings.reset();
    wxMenu menu;
    int counter = 0;
    gui::AppendDeviceMenuItems(menu, {{L"a", L"desk", L""}}, counter);
    EXPECT_EQ(menu.FindItem(1000)->GetItemLabel(), "desk");
}

}  // namespace
