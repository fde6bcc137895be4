#include "sip_manager/bodies/customsipheaders.h"

#include "sipstack/message/timer.h"

namespace mdl {

const sip::ExtensionHeader h_XOrliskSessionId("X-Orlisk-Session-Id");
const sip::ExtensionHeader h_XOrliskDtmf("X-Orlisk-DTMF");
const sip::ExtensionHeader h_XOrliskService("X-Orlisk-Service");
const sip::ExtensionHeader h_XOrliskOriginalTargetUser("X-Orlisk-Original-Target-User");
const sip::ExtensionHeader h_XOrliskLocation("X-Orlisk-Location");
const sip::ExtensionHeader h_OrliskAcdSupport("Orlisk-ACD-Support");
const sip::ExtensionHeader h_Record("Record");
const sip::ExtensionHeader h_MessageId("Message-Id");

const sip::ExtensionParameter p_info("info");
const sip::ExtensionParameter p_delay("delay");
const sip::ExtensionParameter p_intercom("intercom");
const sip::ExtensionParameter p_counter("counter");
const sip::ExtensionParameter p_limit("limit");
const sip::ExtensionParameter p_privacy("privacy");
const sip::ExtensionParameter p_screen("screen");
const sip::ExtensionParameter p_tinstance("tinstance");
const sip::ExtensionParameter p_pnUri("pn-uri");
const sip::ExtensionParameter p_authToken("auth-token");
const sip::ExtensionParameter p_xCampOn("x-camp-on");
const sip::ExtensionParameter p_xAttendantGroup("x-attendant-group");
const sip::ExtensionParameter p_xQueueIndex("x-queue-index");
const sip::ExtensionParameter p_conversationPartyTag("conversation-party-tag");

const std::string kXCampOnWait = "x-camp-on-wait";
const std::string kXCampOnWaitGroup = "x-camp-on-wait-group";
const std::string kXCampOnDuration = "x-camp-on-duration";
const std::string kXAttendantUser = "x-attendant-user";
const std::string kXInitialReceived = "x-initial-received";

const std::string kOptionTagScreenSharing = "x-orlisk-screensharing";
const std::string kOptionTagRecording = "recording";

const std::string kDtmfOobSupported = "OOB-Supported";
const std::string kDtmfOobRequired = "OOB-Required";
const std::string kServiceCampOn = "camp-on";
const std::string kAlertAutoAnswer = "alert-autoanswer";

const unsigned long kNoNotifyIntervalMs = 128 * sip::Timer::T1;

}  // namespace mdl
