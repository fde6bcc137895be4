#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/icallcontrolmanager.h"
#include "engine/remotecalls/operationresult.h"

namespace mdl::callcontrol {

// The JSON documents of the server's call-control API: the make-call body it is sent and the
// four replies it reads. Bodies are UTF-8 bytes, decoded once. A reader never throws: a document
// it cannot read gives what it read before the fault and one error line in the log.
class CallControlReplies {
public:
    // The CTI call id of a placed or resumed call, and a second text no reply fills.
    using CallDetails = std::pair<std::wstring, std::wstring>;
    // Park id to (user name, time stamp).
    using ParkedCalls = std::map<std::wstring, std::pair<std::wstring, std::wstring>>;
    using Devices = std::vector<ICallControlManager::RegisteredDevice>;

    // {"call": "", "parameters": [{"key": name, "value": "true"|"false"}, ...]}; no
    // "parameters" for an empty map.
    static std::string BuildMakeCallBody(const std::map<std::wstring, bool>& parameters);
    // The members of "validationResult.field"; fields the reply lacks stay as they were.
    static void ParseErrorResponse(const std::string& body, OperationResult& result);
    // The last member of the "call" object.
    static CallDetails ParseCallDetails(const std::string& body);
    static ParkedCalls ParseParkedCalls(const std::string& body);
    static Devices ParseRegisteredDevices(const std::string& body);
};

}  // namespace mdl::callcontrol
