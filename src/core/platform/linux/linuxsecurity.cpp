#include "platform/linux/linuxsecurity.h"

#include <openssl/evp.h>

#include <condition_variable>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/securerandom.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/keyfilestore.h"
#include "platform/linux/keyringlockederror.h"
#include "platform/linux/secretservicekeystore.h"

namespace mdl {

namespace {

orlisk::LogChannel g_linuxSecurityChannel(L"engine");

constexpr unsigned char kVersion = 1;
constexpr std::size_t kSecurityKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

std::filesystem::path DefaultKeyFile() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path base = data && *data
                                     ? std::filesystem::path(data)
                                     : std::filesystem::path(home ? home : "") / ".local/share";
    return base / "dialcraft" / "data-protection.key";
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// AES-256-GCM in one direction; `tag` is written when encrypting and checked when decrypting.
// False when OpenSSL fails or, decrypting, when the tag does not match.
bool RunGcm(bool encrypt, const std::string& key, const std::string& nonce, const std::string& aad,
            const std::string& in, std::string& out, std::string& tag) {
    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    out.assign(in.size(), '\0');
    if (!ctx ||
        !EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce),
                           encrypt ? 1 : 0) ||
        !EVP_CipherUpdate(ctx.get(), nullptr, &length, Bytes(aad), static_cast<int>(aad.size())) ||
        !EVP_CipherUpdate(ctx.get(), Bytes(out), &length, Bytes(in), static_cast<int>(in.size()))) {
        return false;
    }
    if (!encrypt && !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data())) {
        return false;
    }
    if (EVP_CipherFinal_ex(ctx.get(), Bytes(out) + length, &length) != 1) return false;
    if (!encrypt) return true;
    tag.assign(kTagSize, '\0');
    return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
}

// The key from the Secret Service; a key found in a key file of an earlier run without one moves
// there, so nothing protected with it is lost.
std::string FetchFromSecretService(SecretServiceKeyStore& keyring, const KeyFileStore& file) {
    if (auto key = keyring.Lookup()) return *key;
    const auto fromFile = file.Load();
    keyring.Store(fromFile ? *fromFile : orlisk::SecureRandomBytes(kSecurityKeySize));
    // Another instance may have stored its own key meanwhile: use whatever the keyring now holds.
    auto stored = keyring.Lookup();
    if (!stored) throw std::runtime_error("Secret Service: the stored key cannot be read back");
    if (fromFile) file.Remove();
    return *stored;
}

std::string FetchKey(const LinuxSecurity::Options& options) {
    const KeyFileStore file(options.keyFile);
    if (options.useSecretService) {
        SecretServiceKeyStore keyring(options.keyName);
        if (keyring.Open()) {
            std::string key = FetchFromSecretService(keyring, file);
            file.NoteKeyInKeyring();
            return key;
        }
        if (file.IsKeyInKeyring()) {
            throw std::runtime_error(
                "the key is kept in the Secret Service, which does not run now or has no default "
                "keyring");
        }
        ORLISK_LOG(g_linuxSecurityChannel, orlisk::sev::info)
            << L"LinuxSecurity: no Secret Service with a default keyring, keeping the key in "
            << file.File().string();
    }
    if (auto key = file.Load()) return *key;
    return file.StoreOnce(orlisk::SecureRandomBytes(kSecurityKeySize));
}

}  // namespace

// One fetch of the key on its worker thread; shared with the worker, so that a worker still
// waiting on the key store when this object goes harms nothing.
struct LinuxSecurity::Fetch {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<std::string> key;  // nothing when the fetch failed
    bool keyringLocked = false;

    // True when the fetch is over within `timeout`.
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return finished.wait_for(lock, timeout, [this] { return done; });
    }
    void Finish(std::optional<std::string> result, bool locked) {
        {
            std::lock_guard lock(mutex);
            key = std::move(result);
            keyringLocked = locked;
            done = true;
        }
        finished.notify_all();
    }
};

LinuxSecurity::LinuxSecurity() : LinuxSecurity(Options{}) {}

LinuxSecurity::LinuxSecurity(Options options) : options_(std::move(options)) {
    if (options_.keyFile.empty()) options_.keyFile = DefaultKeyFile();
}

LinuxSecurity::~LinuxSecurity() = default;

std::shared_ptr<ISecurity> LinuxSecurity::Instance() {
    static const std::shared_ptr<ISecurity> instance = std::make_shared<LinuxSecurity>();
    return instance;
}

// The worker owns what it uses (a copy of the options and the shared fetch): it may outlive this
// object, stuck in a call to the key store.
std::shared_ptr<LinuxSecurity::Fetch> LinuxSecurity::StartFetch() const {
    auto fetch = std::make_shared<Fetch>();
    std::thread([fetch, options = options_] {
        std::optional<std::string> key;
        bool locked = false;
        try {
            key = FetchKey(options);
        } catch (const std::exception& e) {
            locked = dynamic_cast<const KeyringLockedError*>(&e) != nullptr;
            ORLISK_LOG(g_linuxSecurityChannel, orlisk::sev::error)
                << L"LinuxSecurity: no data protection key: " << e.what();
        }
        fetch->Finish(std::move(key), locked);
    }).detach();
    return fetch;
}

void LinuxSecurity::Prepare() {
    std::lock_guard lock(mutex_);
    if (key_ || fetch_ || Clock::now() < retryAt_) return;
    fetch_ = StartFetch();
}

std::optional<std::string> LinuxSecurity::Key() {
    std::unique_lock lock(mutex_);
    if (key_) return key_;
    const bool holdingOff = Clock::now() < retryAt_;
    if (!fetch_) {
        if (holdingOff) return std::nullopt;
        fetch_ = StartFetch();
    }
    const auto fetch = fetch_;
    lock.unlock();
    // While a failure is remembered, only a result that is already there is taken.
    const bool done =
        fetch->WaitFor(holdingOff ? std::chrono::milliseconds(0) : options_.fetchTimeout);
    lock.lock();
    if (key_) return key_;
    if (!done) {
        if (!holdingOff) {
            ORLISK_LOG(g_linuxSecurityChannel, orlisk::sev::error)
                << L"LinuxSecurity: the key store did not answer within "
                << options_.fetchTimeout.count() << L" ms";
            retryAt_ = Clock::now() + options_.retryAfter;
        }
        return std::nullopt;
    }
    if (fetch_ == fetch) {
        fetch_.reset();
        key_ = fetch->key;
        keyringLocked_.store(fetch->keyringLocked);
        if (!key_ && !fetch->keyringLocked) retryAt_ = Clock::now() + options_.retryAfter;
    }
    return key_;
}

std::int32_t LinuxSecurity::Protect(const std::wstring& text, std::string& out) {
    const auto key = Key();
    if (!key) return -1;
    const std::string nonce = orlisk::SecureRandomBytes(kNonceSize);
    std::string ciphertext;
    std::string tag;
    if (!RunGcm(true, *key, nonce, options_.keyName, orlisk::ToNarrowString(text), ciphertext,
                tag)) {
        return -1;
    }
    out = static_cast<char>(kVersion) + nonce + ciphertext + tag;
    return 0;
}

std::int32_t LinuxSecurity::Unprotect(const std::string& blob, std::string& out) {
    if (blob.size() < 1 + kNonceSize + kTagSize ||
        static_cast<unsigned char>(blob[0]) != kVersion) {
        return -1;
    }
    const auto key = Key();
    if (!key) return -1;
    const std::string nonce = blob.substr(1, kNonceSize);
    const std::string ciphertext =
        blob.substr(1 + kNonceSize, blob.size() - 1 - kNonceSize - kTagSize);
    std::string tag = blob.substr(blob.size() - kTagSize);
    std::string plain;
    if (!RunGcm(false, *key, nonce, options_.keyName, ciphertext, plain, tag)) return -1;
    out = std::move(plain);
    return 0;
}

std::shared_ptr<ISecurity> ISecurity::Instance() { return LinuxSecurity::Instance(); }

}  // namespace mdl
