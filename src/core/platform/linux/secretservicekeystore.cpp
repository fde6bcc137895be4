/*
 * Stores one key as hex text in the Secret Service and reads it back, calling libsecret through
 * function pointers resolved at run time. Open must have returned true before Lookup or Store,
 * since both use the connection it leaves in service_ without checking it. Open keeps that
 * connection only when the default keyring exists and is unlocked; otherwise it drops it, so a
 * later Open starts afresh. Absence is reported by return values, failure by exceptions, and the
 * GLib objects are released before those are thrown.
 */
#include "platform/linux/secretservicekeystore.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/linux/keyringlockederror.h"
#include "platform/sharedlibrary.h"

namespace mdl {

namespace {

// In bytes, so the stored text has 64 hex digits. Store does not check the length, but Lookup
// accepts no other, so a key of another size could not be read back.
constexpr std::size_t kKeyringKeySize = 32;

orlisk::LogChannel g_channel(L"engine");

// libsecret and what it brings (GIO, GObject and theirs: eight libraries in all) are opened the
// first time the keyring is asked, on the thread that fetches the key while the sign-in goes on,
// instead of being mapped and relocated before main; a program that keeps its key in a file
// never opens them.
struct SecretApi {
    // decltype does not evaluate its operand, so these take their exact signatures from the
    // headers without making the program link to the functions.
    decltype(&secret_service_get_type) serviceType;
    decltype(&secret_service_open_sync) open;
    decltype(&secret_collection_for_alias_sync) collectionForAlias;
    decltype(&secret_collection_get_locked) collectionLocked;
    decltype(&secret_service_lookup_sync) lookup;
    decltype(&secret_service_store_sync) store;
    decltype(&secret_value_new) valueNew;
    decltype(&secret_value_get) valueGet;
    decltype(&secret_value_unref) valueUnref;
    // From libsecret's own dependencies, found through it.
    decltype(&g_object_unref) objectUnref;
    decltype(&g_io_error_quark) ioErrorQuark;
    decltype(&g_dbus_error_quark) dbusErrorQuark;
};

// The library's functions, or null when it cannot be had (logged once): then there is no Secret
// Service for this program, as when none runs.
const SecretApi* Api() {
    // Initialised once, even when several threads ask together. A failure is remembered too: the
    // library is not tried again while the program runs.
    static const std::optional<SecretApi> api = []() -> std::optional<SecretApi> {
        try {
            // Static, so that the library object outlives this lambda and the function pointers
            // taken from it.
            static const mdl::SharedLibrary library("libsecret-1.so.0");
            SecretApi loaded{};
            library.Resolve(loaded.serviceType, "secret_service_get_type");
            library.Resolve(loaded.open, "secret_service_open_sync");
            library.Resolve(loaded.collectionForAlias, "secret_collection_for_alias_sync");
            library.Resolve(loaded.collectionLocked, "secret_collection_get_locked");
            library.Resolve(loaded.lookup, "secret_service_lookup_sync");
            library.Resolve(loaded.store, "secret_service_store_sync");
            library.Resolve(loaded.valueNew, "secret_value_new");
            library.Resolve(loaded.valueGet, "secret_value_get");
            library.Resolve(loaded.valueUnref, "secret_value_unref");
            library.Resolve(loaded.objectUnref, "g_object_unref");
            library.Resolve(loaded.ioErrorQuark, "g_io_error_quark");
            library.Resolve(loaded.dbusErrorQuark, "g_dbus_error_quark");
            return loaded;
        } catch (const std::runtime_error& e) {
            ORLISK_LOG(g_channel, orlisk::sev::warning)
                << "SecretServiceKeyStore::Open: no Secret Service: " << e.what();
            return std::nullopt;
        }
    }();
    return api ? &*api : nullptr;
}

const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        SecretSchema fields{};  // the attribute after the last is all zero: the list's end
        // Lookups match the schema name as well as the attributes, so changing it would leave keys
        // stored earlier unfound.
        fields.name = "org.dialcraft.DataProtection";
        fields.flags = SECRET_SCHEMA_NONE;
        fields.attributes[0] = {"key-name", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return fields;
    }();
    return &schema;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct TableFree {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};

std::unique_ptr<GHashTable, TableFree> Attributes(const std::string& keyName) {
    // Created without free functions: the table only borrows both strings, so `keyName` must
    // outlive it. The callers pass the member keyName_, and the temporary table lives until the
    // end of the call it is used in.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("key-name"), const_cast<char*>(keyName.c_str()));
    return std::unique_ptr<GHashTable, TableFree>(table);
}

[[noreturn]] void Fail(const std::string& what, const GError* error = nullptr) {
    throw std::runtime_error("Secret Service: " + what +
                             (error ? std::string(": ") + error->message : ""));
}

// Errors that mean "there is no Secret Service here", as opposed to one that fails.
bool MeansNoService(const SecretApi& api, const GError* error) {
    if (error->domain == api.ioErrorQuark()) return true;  // no session bus to connect to
    // An error from any other domain is a real failure. So is a D-Bus code missing from the list
    // below, such as G_DBUS_ERROR_ACCESS_DENIED, for which Open throws instead of returning false.
    if (error->domain != api.dbusErrorQuark()) return false;
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
           error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
           error->code == G_DBUS_ERROR_SPAWN_FAILED ||
           error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED ||
           error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND ||
           error->code == G_DBUS_ERROR_FILE_NOT_FOUND || error->code == G_DBUS_ERROR_NO_SERVER;
}

std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, so that the shift gives 0 to 15 for bytes from 0x80 up too. The byte 0x3f becomes
    // "3f".
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::optional<std::string> FromHex(std::string_view hex) {
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        // Upper-case digits are refused as well; ToHex writes none.
        return -1;
    };
    // The fixed even length also keeps hex[i + 1] within the text.
    if (hex.size() != 2 * kKeyringKeySize) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = nibble(hex[i]);
        const int low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "3f" gives 3 << 4 | 15, which is 63 or 0x3f again.
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

}  // namespace

SecretServiceKeyStore::SecretServiceKeyStore(std::string keyName) : keyName_(std::move(keyName)) {}

SecretServiceKeyStore::~SecretServiceKeyStore() {
    // Api() cannot be null here: service_ is only ever set through it, and its result does not
    // change.
    if (service_) Api()->objectUnref(service_);
}

bool SecretServiceKeyStore::Open() {
    if (service_) return true;
    const SecretApi* api = Api();
    if (!api) return false;
    GError* raw = nullptr;
    service_ = api->open(api->serviceType(), nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    // Owns the error from here on, so it is freed even when Fail throws, which copies the message
    // first.
    ErrorPtr error(raw);
    if (!service_) {
        // No service is an ordinary answer, and the caller may keep its key elsewhere; a service
        // that runs but fails must not be mistaken for it.
        if (error && MeansNoService(*api, error.get())) return false;
        Fail("cannot connect", error.get());
    }
    bool usable = false;
    try {
        // Throws when the keyring is locked or cannot be asked. The connection is dropped then, or
        // the next Open would return true at its first line without looking at the keyring again.
        usable = HasDefaultKeyringUnlocked();
    } catch (...) {
        api->objectUnref(service_);
        service_ = nullptr;
        throw;
    }
    if (!usable) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << "SecretServiceKeyStore::Open: the Secret Service has no default keyring";
        api->objectUnref(service_);
        service_ = nullptr;
    }
    return usable;
}

bool SecretServiceKeyStore::HasDefaultKeyringUnlocked() {
    const SecretApi& api = *Api();
    GError* raw = nullptr;
    SecretCollection* collection = api.collectionForAlias(service_, SECRET_COLLECTION_DEFAULT,
                                                          SECRET_COLLECTION_NONE, nullptr, &raw);
    ErrorPtr error(raw);
    if (error) Fail("cannot find the default keyring", error.get());
    // Null without an error means that no collection carries the default alias.
    if (!collection) return false;
    const bool locked = api.collectionLocked(collection);
    // Released before the throw below, which would otherwise leak it.
    api.objectUnref(collection);
    if (locked) throw KeyringLockedError("Secret Service: the default keyring is locked");
    return true;
}

std::optional<std::string> SecretServiceKeyStore::Lookup() {
    const SecretApi& api = *Api();
    GError* raw = nullptr;
    SecretValue* value = api.lookup(service_, Schema(), Attributes(keyName_).get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (error) Fail("cannot read the key", error.get());
    if (!value) return std::nullopt;
    gsize length = 0;
    // The text belongs to `value`; FromHex makes its own copy before the value is released.
    const gchar* text = api.valueGet(value, &length);
    auto key = FromHex(std::string_view(text, length));
    api.valueUnref(value);
    // Returning nothing would look like a keyring without a key, and a caller might then replace
    // one that is merely unreadable.
    if (!key) Fail("the stored key is damaged");
    return key;
}

void SecretServiceKeyStore::Store(const std::string& key) {
    const SecretApi& api = *Api();
    // Hex keeps the secret valid as text/plain, whatever bytes the key has, zeros included.
    const std::string hex = ToHex(key);
    SecretValue* value = api.valueNew(hex.c_str(), static_cast<gssize>(hex.size()), "text/plain");
    GError* raw = nullptr;
    const bool stored =
        api.store(service_, Schema(), Attributes(keyName_).get(), SECRET_COLLECTION_DEFAULT,
                  "Dialcraft data protection key", value, nullptr, &raw);
    // Our reference is dropped whether or not storing worked, before Fail can throw.
    api.valueUnref(value);
    ErrorPtr error(raw);
    if (!stored) Fail("cannot store the key", error.get());
}

}  // namespace mdl
