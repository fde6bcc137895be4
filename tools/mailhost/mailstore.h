#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mailhost {

// One item of the store's contacts folder: a contact, or another kind (a distribution list),
// with its properties by object-model name.
struct MailItem {
    bool contact = true;
    std::map<std::wstring, std::wstring> properties;
};

// The mail client's contacts folder, read from a JSON fixture:
// {"contacts": [{"FullName": "...", ...}], "lists": [{"DLName": "...", ...}]}.
class MailStore {
public:
    explicit MailStore(std::vector<MailItem> items) : items_(std::move(items)) {}
    // Throws std::runtime_error naming the file when it is no fixture.
    static MailStore FromFile(const std::filesystem::path& file);
    // `count` generated contacts, the same every run, for tests and benches of a large folder:
    // entry ids "m00000".., a given name (a fifth of them begin "An") and a family name from fixed
    // lists, all 10,000 first names different, a business and a mobile number.
    static MailStore Generated(std::size_t count);
    // Writes the store as the fixture FromFile reads. Throws std::runtime_error naming the file
    // when it cannot.
    void Write(const std::filesystem::path& file) const;

    const std::vector<MailItem>& Items() const { return items_; }
    static std::wstring ContactsFolderPath() { return L"\\\\Mailbox\\Contacts"; }

private:
    std::vector<MailItem> items_;
};

}  // namespace mailhost
