#include "orliskutils/rc4.h"

#include <numeric>
#include <stdexcept>
#include <utility>

namespace orlisk {

Rc4::Rc4(std::string_view key) {
    if (key.empty()) throw std::invalid_argument("RC4 key is empty");
    std::iota(state_.begin(), state_.end(), std::uint8_t{0});
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < state_.size(); ++i) {
        j = static_cast<std::uint8_t>(j + state_[i] +
                                      static_cast<std::uint8_t>(key[i % key.size()]));
        std::swap(state_[i], state_[j]);
    }
}

Rc4::~Rc4() {
    // Volatile writes so the compiler cannot drop the wipe of the key-dependent state.
    volatile std::uint8_t* state = state_.data();
    for (std::size_t i = 0; i < state_.size(); ++i) state[i] = 0;
}

std::string Rc4::Apply(std::string_view data) {
    std::string out(data);
    for (char& c : out) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ NextKeystreamByte());
    return out;
}

std::uint8_t Rc4::NextKeystreamByte() {
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + state_[i_]);
    std::swap(state_[i_], state_[j_]);
    return state_[static_cast<std::uint8_t>(state_[i_] + state_[j_])];
}

}  // namespace orlisk
