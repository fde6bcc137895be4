#include "engine/media/opensslsrtpcrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <srtp2/auth.h>
#include <srtp2/cipher.h>
#include <srtp2/srtp.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace mdl {
namespace {

orlisk::LogChannel g_openSslSrtpCryptoChannel(L"srtp");

constexpr std::size_t kAesKey = SRTP_AES_128_KEY_LEN;
constexpr std::size_t kBlock = 16;
// RFC 3711 4.1.1: the block counter is the IV's low 16 bits.
constexpr std::size_t kMaxKeystream = 0xFFFF * kBlock;
constexpr int kSha1Length = 20;
constexpr std::size_t kSha1Block = 64;

EVP_CIPHER* g_aesCtr = nullptr;
EVP_MD* g_sha1 = nullptr;

extern const srtp_cipher_type_t kAesCounterMode;
extern const srtp_auth_type_t kHmacSha1;

// ---- AES-128 counter mode (RFC 3711 4.1.1) ----

struct CounterState {
    EVP_CIPHER_CTX* context = nullptr;
    std::uint8_t salt[kBlock] = {};  // the 112-bit salt, shifted 16 bits up
    std::size_t used = 0;            // keystream taken since the last IV
};

srtp_err_status_t CounterAlloc(srtp_cipher_t** cipher, int keyLength, int /*tagLength*/) {
    if (keyLength != SRTP_AES_ICM_128_KEY_LEN_WSALT) {
        return srtp_err_status_bad_param;
    }
    auto* made = new (std::nothrow) srtp_cipher_t{};
    auto* state = new (std::nothrow) CounterState{};
    if (made == nullptr || state == nullptr || (state->context = EVP_CIPHER_CTX_new()) == nullptr) {
        delete made;
        delete state;
        return srtp_err_status_alloc_fail;
    }
    made->type = &kAesCounterMode;
    made->state = state;
    made->key_len = keyLength;
    made->algorithm = SRTP_AES_ICM_128;
    *cipher = made;
    return srtp_err_status_ok;
}

srtp_err_status_t CounterDealloc(srtp_cipher_t* cipher) {
    auto* state = static_cast<CounterState*>(cipher->state);
    EVP_CIPHER_CTX_free(state->context);  // clears the key schedule
    OPENSSL_cleanse(state, sizeof *state);
    delete state;
    delete cipher;
    return srtp_err_status_ok;
}

srtp_err_status_t CounterInit(void* opaque, const std::uint8_t* key) {
    auto* state = static_cast<CounterState*>(opaque);
    std::memset(state->salt, 0, sizeof state->salt);
    std::memcpy(state->salt, key + kAesKey, SRTP_SALT_LEN);
    state->used = 0;
    return EVP_EncryptInit_ex(state->context, g_aesCtr, nullptr, key, nullptr) == 1
               ? srtp_err_status_ok
               : srtp_err_status_init_fail;
}

srtp_err_status_t CounterSetIv(void* opaque, std::uint8_t* iv, srtp_cipher_direction_t) {
    auto* state = static_cast<CounterState*>(opaque);
    std::uint8_t counter[kBlock];
    for (std::size_t i = 0; i < kBlock; ++i) {
        counter[i] = state->salt[i] ^ iv[i];
    }
    state->used = 0;
    // The key schedule stays; the stream restarts at the new counter block.
    return EVP_EncryptInit_ex(state->context, nullptr, nullptr, nullptr, counter) == 1
               ? srtp_err_status_ok
               : srtp_err_status_cipher_fail;
}

// Encryption and decryption alike: the keystream XORed in place, going on from where the last
// call under this IV stopped.
srtp_err_status_t CounterApply(void* opaque, std::uint8_t* buffer, unsigned int* length) {
    auto* state = static_cast<CounterState*>(opaque);
    if (*length > kMaxKeystream - state->used) {
        return srtp_err_status_terminus;
    }
    int written = 0;
    if (EVP_EncryptUpdate(state->context, buffer, &written, buffer, static_cast<int>(*length)) !=
            1 ||
        written != static_cast<int>(*length)) {
        return srtp_err_status_cipher_fail;
    }
    state->used += *length;
    return srtp_err_status_ok;
}

// RFC 3711 B.2: the first two keystream blocks of the session key and salt given there.
const std::uint8_t kCounterKey[SRTP_AES_ICM_128_KEY_LEN_WSALT] = {
    0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6, 0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F,
    0x3C, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD};
std::uint8_t g_counterIndex[kBlock] = {};
const std::uint8_t kCounterPlain[2 * kBlock] = {};
const std::uint8_t kCounterKeystream[2 * kBlock] = {
    0xE0, 0x3E, 0xAD, 0x09, 0x35, 0xC9, 0x5E, 0x80, 0xE1, 0x66, 0xB1, 0x6D, 0xD9, 0x2B, 0x4E, 0xB4,
    0xD2, 0x35, 0x13, 0x16, 0x2B, 0x02, 0xD0, 0xF7, 0x2A, 0x43, 0xA2, 0xFE, 0x4A, 0x5F, 0x97, 0xAB};
const srtp_cipher_test_case_t kCounterTest = {SRTP_AES_ICM_128_KEY_LEN_WSALT,
                                              kCounterKey,
                                              g_counterIndex,
                                              sizeof kCounterPlain,
                                              kCounterPlain,
                                              sizeof kCounterKeystream,
                                              kCounterKeystream,
                                              0,
                                              nullptr,
                                              0,
                                              nullptr};

const srtp_cipher_type_t kAesCounterMode = {
    CounterAlloc,  CounterDealloc,  CounterInit,
    nullptr,       CounterApply,    CounterApply,
    CounterSetIv,  nullptr,         "AES-128 counter mode on OpenSSL",
    &kCounterTest, SRTP_AES_ICM_128};

// ---- HMAC-SHA1 (RFC 2104) ----

// The key's two padded blocks are hashed once, at Init; each message then starts from a copy of
// the keyed inner state, and its tag from a copy of the keyed outer one, instead of the MAC being
// keyed anew per packet.
struct HmacState {
    EVP_MD_CTX* inner = nullptr;    // SHA-1 over the key XOR ipad
    EVP_MD_CTX* outer = nullptr;    // SHA-1 over the key XOR opad
    EVP_MD_CTX* message = nullptr;  // the message being authenticated
};

void FreeHmacState(HmacState* state) {
    EVP_MD_CTX_free(state->inner);  // each clears its hash state
    EVP_MD_CTX_free(state->outer);
    EVP_MD_CTX_free(state->message);
    delete state;
}

srtp_err_status_t HmacAlloc(srtp_auth_t** auth, int keyLength, int tagLength) {
    if (keyLength < 0 || tagLength < 0 || tagLength > kSha1Length) {
        return srtp_err_status_bad_param;
    }
    auto* made = new (std::nothrow) srtp_auth_t{};
    auto* state = new (std::nothrow) HmacState{};
    if (made == nullptr || state == nullptr || (state->inner = EVP_MD_CTX_new()) == nullptr ||
        (state->outer = EVP_MD_CTX_new()) == nullptr ||
        (state->message = EVP_MD_CTX_new()) == nullptr) {
        delete made;
        if (state != nullptr) FreeHmacState(state);
        return srtp_err_status_alloc_fail;
    }
    made->type = &kHmacSha1;
    made->state = state;
    made->out_len = tagLength;
    made->key_len = keyLength;
    made->prefix_len = 0;
    *auth = made;
    return srtp_err_status_ok;
}

srtp_err_status_t HmacDealloc(srtp_auth_t* auth) {
    FreeHmacState(static_cast<HmacState*>(auth->state));
    delete auth;
    return srtp_err_status_ok;
}

// `context` keyed with the key's block XOR `pad`.
bool KeyWithPad(EVP_MD_CTX* context, const std::uint8_t (&block)[kSha1Block], std::uint8_t pad) {
    std::uint8_t padded[kSha1Block];
    for (std::size_t i = 0; i < kSha1Block; ++i) {
        padded[i] = block[i] ^ pad;
    }
    const bool keyed = EVP_DigestInit_ex(context, g_sha1, nullptr) == 1 &&
                       EVP_DigestUpdate(context, padded, sizeof padded) == 1;
    OPENSSL_cleanse(padded, sizeof padded);
    return keyed;
}

srtp_err_status_t HmacInit(void* opaque, const std::uint8_t* key, int keyLength) {
    auto* state = static_cast<HmacState*>(opaque);
    // A key longer than the block is hashed first; a shorter one is padded with zeros.
    std::uint8_t block[kSha1Block] = {};
    bool ok = true;
    if (static_cast<std::size_t>(keyLength) > kSha1Block) {
        ok = EVP_Digest(key, static_cast<std::size_t>(keyLength), block, nullptr, g_sha1,
                        nullptr) == 1;
    } else {
        std::memcpy(block, key, static_cast<std::size_t>(keyLength));
    }
    ok = ok && KeyWithPad(state->inner, block, 0x36) && KeyWithPad(state->outer, block, 0x5c) &&
         EVP_MD_CTX_copy_ex(state->message, state->inner) == 1;
    OPENSSL_cleanse(block, sizeof block);
    return ok ? srtp_err_status_ok : srtp_err_status_init_fail;
}

// A new message under the key Init gave.
srtp_err_status_t HmacStart(void* opaque) {
    auto* state = static_cast<HmacState*>(opaque);
    return EVP_MD_CTX_copy_ex(state->message, state->inner) == 1 ? srtp_err_status_ok
                                                                 : srtp_err_status_auth_fail;
}

srtp_err_status_t HmacUpdate(void* opaque, const std::uint8_t* data, int length) {
    return EVP_DigestUpdate(static_cast<HmacState*>(opaque)->message, data,
                            static_cast<std::size_t>(length)) == 1
               ? srtp_err_status_ok
               : srtp_err_status_auth_fail;
}

srtp_err_status_t HmacCompute(void* opaque, const std::uint8_t* data, int length, int tagLength,
                              std::uint8_t* tag) {
    auto* state = static_cast<HmacState*>(opaque);
    std::uint8_t full[kSha1Length];
    unsigned int fullLength = 0;
    const bool ok =
        tagLength >= 0 && tagLength <= kSha1Length &&
        EVP_DigestUpdate(state->message, data, static_cast<std::size_t>(length)) == 1 &&
        EVP_DigestFinal_ex(state->message, full, &fullLength) == 1 && fullLength == sizeof full &&
        EVP_MD_CTX_copy_ex(state->message, state->outer) == 1 &&
        EVP_DigestUpdate(state->message, full, sizeof full) == 1 &&
        EVP_DigestFinal_ex(state->message, full, &fullLength) == 1 && fullLength == sizeof full;
    if (ok) {
        std::memcpy(tag, full, static_cast<std::size_t>(tagLength));
    }
    OPENSSL_cleanse(full, sizeof full);
    return ok ? srtp_err_status_ok : srtp_err_status_auth_fail;
}

// RFC 2202 3, test cases 1 and 2.
const std::uint8_t kHmacKey1[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                                    0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};
const std::uint8_t kHmacData1[] = {'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'};
const std::uint8_t kHmacTag1[20] = {0xb6, 0x17, 0x31, 0x86, 0x55, 0x05, 0x72, 0x64, 0xe2, 0x8b,
                                    0xc0, 0xb6, 0xfb, 0x37, 0x8c, 0x8e, 0xf1, 0x46, 0xbe, 0x00};
const std::uint8_t kHmacKey2[] = {'J', 'e', 'f', 'e'};
const std::uint8_t kHmacData2[] = {'w', 'h', 'a', 't', ' ', 'd', 'o', ' ', 'y', 'a',
                                   ' ', 'w', 'a', 'n', 't', ' ', 'f', 'o', 'r', ' ',
                                   'n', 'o', 't', 'h', 'i', 'n', 'g', '?'};
const std::uint8_t kHmacTag2[20] = {0xef, 0xfc, 0xdf, 0x6a, 0xe5, 0xeb, 0x2f, 0xa2, 0xd2, 0x74,
                                    0x16, 0xd5, 0xf1, 0x84, 0xdf, 0x9c, 0x25, 0x9a, 0x7c, 0x79};
const srtp_auth_test_case_t kHmacTest2 = {sizeof kHmacKey2, kHmacKey2,        sizeof kHmacData2,
                                          kHmacData2,       sizeof kHmacTag2, kHmacTag2,
                                          nullptr};
const srtp_auth_test_case_t kHmacTest1 = {sizeof kHmacKey1, kHmacKey1,        sizeof kHmacData1,
                                          kHmacData1,       sizeof kHmacTag1, kHmacTag1,
                                          &kHmacTest2};

const srtp_auth_type_t kHmacSha1 = {HmacAlloc,
                                    HmacDealloc,
                                    HmacInit,
                                    HmacCompute,
                                    HmacUpdate,
                                    HmacStart,
                                    "HMAC-SHA1 on OpenSSL",
                                    &kHmacTest1,
                                    SRTP_HMAC_SHA1};

}  // namespace

bool OpenSslSrtpCrypto::Install() {
    g_aesCtr = EVP_CIPHER_fetch(nullptr, "AES-128-CTR", nullptr);
    g_sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    if (g_aesCtr == nullptr || g_sha1 == nullptr) {
        ORLISK_LOG(g_openSslSrtpCryptoChannel, orlisk::sev::warning)
            << "OpenSslSrtpCrypto::Install: libcrypto has no AES-128-CTR or SHA-1";
        return false;
    }
    // The library runs each one's self-test and keeps its own when it fails.
    const srtp_err_status_t cipher = srtp_replace_cipher_type(&kAesCounterMode, SRTP_AES_ICM_128);
    const srtp_err_status_t auth = srtp_replace_auth_type(&kHmacSha1, SRTP_HMAC_SHA1);
    if (cipher != srtp_err_status_ok || auth != srtp_err_status_ok) {
        ORLISK_LOG(g_openSslSrtpCryptoChannel, orlisk::sev::warning)
            << "OpenSslSrtpCrypto::Install: not taken, cipher " << static_cast<int>(cipher)
            << ", authentication " << static_cast<int>(auth);
        return false;
    }
    return true;
}

}  // namespace mdl
