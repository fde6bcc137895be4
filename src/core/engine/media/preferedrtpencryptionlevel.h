#pragma once

namespace mdl {

// How much SRTP a call wants: none, offered (plain RTP still accepted), or required (media is
// refused when the peer has no usable suite).
enum PreferedRTPEncryptionLevel { kSrtpNone = 0, kSrtpOffered = 1, kSrtpRequired = 2 };

}  // namespace mdl
