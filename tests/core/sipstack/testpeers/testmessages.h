#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"

namespace sipstacktest {

// The bytes of a file under the test data folder, read as binary.
inline std::string ReadTestFile(const std::string& relative) {
    std::ifstream in(std::string(SIPSTACK_TESTDATA_DIR) + "/" + relative, std::ios::binary);
    if (!in) {
        throw std::runtime_error("missing test file " + relative);
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The RFC 4475 torture messages of the test data that parse as messages.
inline std::vector<std::unique_ptr<sip::SipMessage>> ParsableTortureMessages() {
    std::vector<std::unique_ptr<sip::SipMessage>> messages;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(SIPSTACK_TESTDATA_DIR) + "/rfc4475")) {
        if (entry.path().extension() != ".dat") {
            continue;
        }
        try {
            messages.push_back(
                sip::SipMessage::make(ReadTestFile("rfc4475/" + entry.path().filename().string())));
        } catch (const sip::ParseException&) {
        }
    }
    return messages;
}

}  // namespace sipstacktest
