/* The headset maker's native HID interface as the program calls it. Callbacks arrive on the
   runtime's own thread, never inside Jabra_Initialize or Jabra_Uninitialize, and none after
   Jabra_Uninitialize returns; the texts a Jabra_DeviceInfo points to stay readable until the
   device's removal has been reported. */
#ifndef DIALCRAFT_JABRASDK_H
#define DIALCRAFT_JABRASDK_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reaches the attach callback by value, but deviceName is only a pointer: copying the struct does
   not copy the text. Whoever needs the name after the device's removal has to copy the characters. */
typedef struct Jabra_DeviceInfo {
    unsigned short deviceID;
    unsigned short productID;
    unsigned short version;
    unsigned short reserved;
    const char* deviceName;
} Jabra_DeviceInfo;

/* The digit keys run without a gap from Key0 to Key9, so a digit is its value minus 5: Key7 is 12,
   and 12 - 5 = 7. The enumerators are unscoped, so short names such as Mute and Online land in the
   scope that includes this header. */
typedef enum Jabra_HidInput {
    Undefined = 0,
    OffHook = 1,
    Mute = 2,
    Flash = 3,
    Redial = 4,
    Key0 = 5,
    Key1 = 6,
    Key2 = 7,
    Key3 = 8,
    Key4 = 9,
    Key5 = 10,
    Key6 = 11,
    Key7 = 12,
    Key8 = 13,
    Key9 = 14,
    KeyStar = 15,
    KeyPound = 16,
    KeyClear = 17,
    Online = 18
} Jabra_HidInput;

typedef void (*Jabra_FirstScanDoneFunc)(void);
typedef void (*Jabra_DeviceAttachedFunc)(Jabra_DeviceInfo deviceInfo);
/* Carries only the ID, so a receiver that needs more about the device must have kept it from the
   attach callback. */
typedef void (*Jabra_DeviceRemovedFunc)(unsigned short deviceID);
typedef void (*Jabra_ButtonInDataRawHidFunc)(unsigned short deviceID, unsigned short usagePage,
                                             unsigned short usage, bool buttonInData);
typedef void (*Jabra_ButtonInDataTranslatedFunc)(unsigned short deviceID,
                                                 Jabra_HidInput translatedInData,
                                                 bool buttonInData);

/* The callbacks are plain function pointers with no user-data argument, so a receiver has to reach
   its own state through something static or global. */
bool Jabra_Initialize(Jabra_FirstScanDoneFunc firstScanDone,
                      Jabra_DeviceAttachedFunc deviceAttached,
                      Jabra_DeviceRemovedFunc deviceRemoved,
                      Jabra_ButtonInDataRawHidFunc buttonInDataRawHid,
                      Jabra_ButtonInDataTranslatedFunc buttonInDataTranslated,
                      unsigned int instance);
bool Jabra_Uninitialize(void);
bool Jabra_IsDeviceAttached(unsigned short deviceID);
bool Jabra_IsRingerSupported(unsigned short deviceID);
bool Jabra_IsHoldSupported(unsigned short deviceID);
bool Jabra_IsMuteSupported(unsigned short deviceID);
bool Jabra_SetOffHook(unsigned short deviceID, bool offHook);
bool Jabra_SetRinger(unsigned short deviceID, bool ringer);
bool Jabra_SetHold(unsigned short deviceID, bool hold);
bool Jabra_SetMute(unsigned short deviceID, bool mute);

#ifdef __cplusplus
}
#endif

#endif
