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

    const std::vector<MailItem>& Items() const { return items_; }
    static std::wstring ContactsFolderPath() { return L"\\\\Mailbox\\Contacts"; }

private:
    std::vector<MailItem> items_;
};

}  // namespace mailhost
