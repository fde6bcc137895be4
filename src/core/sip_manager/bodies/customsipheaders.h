#pragma once

#include <string>

#include "sipstack/message/extensionheader.h"
#include "sipstack/message/extensionparameter.h"

// The program's own SIP vocabulary on top of SIP: extension headers, header and URI
// parameters, option tags and values, each defined once and compared exactly, with case.
namespace mdl {

// Extension headers.
extern const sip::ExtensionHeader h_XOrliskSessionId;           // "X-Orlisk-Session-Id"
extern const sip::ExtensionHeader h_XOrliskDtmf;                // "X-Orlisk-DTMF"
extern const sip::ExtensionHeader h_XOrliskService;             // "X-Orlisk-Service"
extern const sip::ExtensionHeader h_XOrliskOriginalTargetUser;  // "X-Orlisk-Original-Target-User"
extern const sip::ExtensionHeader h_XOrliskLocation;            // "X-Orlisk-Location"
extern const sip::ExtensionHeader h_OrliskAcdSupport;           // "Orlisk-ACD-Support"
extern const sip::ExtensionHeader h_Record;                     // "Record"
extern const sip::ExtensionHeader h_MessageId;                  // "Message-Id", MESSAGE

// Header and URI parameters.
extern const sip::ExtensionParameter p_info;                  // Alert-Info
extern const sip::ExtensionParameter p_delay;                 // Alert-Info
extern const sip::ExtensionParameter p_intercom;              // URI
extern const sip::ExtensionParameter p_counter;               // Diversion
extern const sip::ExtensionParameter p_limit;                 // Diversion
extern const sip::ExtensionParameter p_privacy;               // Diversion
extern const sip::ExtensionParameter p_screen;                // Diversion
extern const sip::ExtensionParameter p_tinstance;             // REGISTER Contact URI, request URI
extern const sip::ExtensionParameter p_pnUri;                 // "pn-uri", REGISTER Contact URI
extern const sip::ExtensionParameter p_authToken;             // "auth-token", REGISTER Contact URI
extern const sip::ExtensionParameter p_xCampOn;               // "x-camp-on", target URI
extern const sip::ExtensionParameter p_xAttendantGroup;       // "x-attendant-group", target URI
extern const sip::ExtensionParameter p_xQueueIndex;           // "x-queue-index", target URI
extern const sip::ExtensionParameter p_conversationPartyTag;  // "conversation-party-tag", To

// Further parameter names of the call subsystems.
extern const std::string kXCampOnWait;       // "x-camp-on-wait"
extern const std::string kXCampOnWaitGroup;  // "x-camp-on-wait-group"
extern const std::string kXCampOnDuration;   // "x-camp-on-duration"
extern const std::string kXAttendantUser;    // "x-attendant-user"
extern const std::string kXInitialReceived;  // "x-initial-received"

// Option tags.
extern const std::string kOptionTagScreenSharing;  // "x-orlisk-screensharing"
extern const std::string kOptionTagRecording;      // "recording"

// Header values.
extern const std::string kDtmfOobSupported;  // "OOB-Supported"
extern const std::string kDtmfOobRequired;   // "OOB-Required"
extern const std::string kServiceCampOn;     // "camp-on"
extern const std::string kAlertAutoAnswer;   // "alert-autoanswer"

// How long a subscription waits for a NOTIFY before it is taken as dead: 128 x T1
// (64000 ms with the default T1 of 500 ms), in milliseconds.
extern const unsigned long kNoNotifyIntervalMs;

}  // namespace mdl
