#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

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

}  // namespace sipstacktest
