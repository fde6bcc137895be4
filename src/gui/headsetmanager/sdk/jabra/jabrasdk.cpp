// The C entry points of the simulated runtime.

#include "headsetmanager/sdk/jabra/jabrasdk.h"

#include "headsetmanager/sdk/jabra/devicelink.h"

using jabrasim::DeviceLink;

bool Jabra_Initialize(Jabra_FirstScanDoneFunc firstScanDone,
                      Jabra_DeviceAttachedFunc deviceAttached,
                      Jabra_DeviceRemovedFunc deviceRemoved,
                      Jabra_ButtonInDataRawHidFunc buttonInDataRawHid,
                      Jabra_ButtonInDataTranslatedFunc buttonInDataTranslated,
                      unsigned int /*instance*/) {
    // The five callbacks travel as one braced value matched by position, so their order here must
    // follow the type that Initialize takes. The instance number goes no further than this
    // function.
    return DeviceLink::Instance().Initialize(
        {firstScanDone, deviceAttached, deviceRemoved, buttonInDataRawHid, buttonInDataTranslated});
}

bool Jabra_Uninitialize(void) { return DeviceLink::Instance().Uninitialize(); }

bool Jabra_IsDeviceAttached(unsigned short deviceID) {
    return DeviceLink::Instance().IsAttached(deviceID);
}

bool Jabra_IsRingerSupported(unsigned short deviceID) {
    // The feature is named by a pointer to a member of DeviceLink::Features, so the three support
    // queries share one function and differ only in that member.
    return DeviceLink::Instance().Supports(deviceID, &DeviceLink::Features::ringer);
}

bool Jabra_IsHoldSupported(unsigned short deviceID) {
    return DeviceLink::Instance().Supports(deviceID, &DeviceLink::Features::hold);
}

bool Jabra_IsMuteSupported(unsigned short deviceID) {
    return DeviceLink::Instance().Supports(deviceID, &DeviceLink::Features::mute);
}

bool Jabra_SetOffHook(unsigned short deviceID, bool offHook) {
    // The four setters share one Set and are told apart only by this text. A misspelled key would
    // still compile, so change it only together with the code that reads it.
    return DeviceLink::Instance().Set(deviceID, "offhook", offHook);
}

bool Jabra_SetRinger(unsigned short deviceID, bool ringer) {
    return DeviceLink::Instance().Set(deviceID, "ringer", ringer);
}

bool Jabra_SetHold(unsigned short deviceID, bool hold) {
    return DeviceLink::Instance().Set(deviceID, "hold", hold);
}

bool Jabra_SetMute(unsigned short deviceID, bool mute) {
    return DeviceLink::Instance().Set(deviceID, "mute", mute);
}
