#include "mailstore.h"

#include <array>
#include <locale>
#include <stdexcept>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "orliskutils/textconversion.h"

namespace mailhost {

namespace {

// Twenty-five given names and 400 family names (a stem and an ending): 10,000 full names.
constexpr std::array<const wchar_t*, 25> kGivenNames = {
    L"Anna",   L"Annika", L"Anders", L"Anton", L"Annabel", L"Alice", L"Axel", L"Agnes", L"Albin",
    L"Alma",   L"Bo",     L"Britt",  L"Carl",  L"Cecilia", L"David", L"Elin", L"Erik",  L"Frida",
    L"Gustav", L"Hanna",  L"Ivar",   L"Johan", L"Karin",   L"Lars",  L"Maja"};
constexpr std::array<const wchar_t*, 20> kStems = {
    L"Mo",  L"Kvarn", L"Lo",   L"Ros", L"Tall", L"Ved", L"Ulf",  L"Ang", L"Bred", L"Ceder",
    L"Dun", L"Fal",   L"Grön", L"Hav", L"Is",   L"Jär", L"Kull", L"Lin", L"Mal",  L"Ny"};
constexpr std::array<const wchar_t*, 20> kEndings = {
    L"",     L"berg",  L"ström", L"gren", L"qvist", L"man", L"by",  L"dal", L"fors", L"lund",
    L"sson", L"ander", L"blad",  L"borg", L"holm",  L"vik", L"ing", L"näs", L"torp", L"åker"};

std::wstring Digits(std::size_t value, int width) {
    std::wstring text = std::to_wstring(value);
    return std::wstring(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0,
                        L'0') +
           text;
}

}  // namespace

MailStore MailStore::FromFile(const std::filesystem::path& file) {
    boost::property_tree::ptree root;
    try {
        boost::property_tree::read_json(file.string(), root);
    } catch (const boost::property_tree::ptree_error& error) {
        throw std::runtime_error(file.string() + ": " + error.what());
    }
    std::vector<MailItem> items;
    for (const auto& [kind, contact] : {std::pair{"contacts", true}, std::pair{"lists", false}}) {
        const auto list = root.get_child_optional(kind);
        if (!list) continue;
        for (const auto& [unused, entry] : *list) {
            MailItem item{contact, {}};
            for (const auto& [name, value] : entry) {
                if (!value.empty())
                    throw std::runtime_error(file.string() + ": " + name + " is no text");
                item.properties[orlisk::Utf8ToWideString(name)] =
                    orlisk::Utf8ToWideString(value.data());
            }
            items.push_back(std::move(item));
        }
    }
    return MailStore(std::move(items));
}

MailStore MailStore::Generated(std::size_t count) {
    std::vector<MailItem> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::wstring given = kGivenNames[i % kGivenNames.size()];
        const std::wstring family =
            std::wstring(kStems[(i / kGivenNames.size()) % kStems.size()]) +
            kEndings[(i / (kGivenNames.size() * kStems.size())) % kEndings.size()];
        items.push_back({true,
                         {{L"EntryID", L"m" + Digits(i, 5)},
                          {L"FirstName", given},
                          {L"LastName", family},
                          {L"FullName", given + L" " + family},
                          {L"FileAs", family + L", " + given},
                          {L"BusinessTelephoneNumber", L"+46 8 555 " + Digits(i, 5)},
                          {L"MobileTelephoneNumber", L"+46 70 555 " + Digits(i, 5)}}});
    }
    return MailStore(std::move(items));
}

void MailStore::Write(const std::filesystem::path& file) const {
    boost::property_tree::ptree contacts;
    boost::property_tree::ptree lists;
    for (const MailItem& item : items_) {
        boost::property_tree::ptree entry;
        for (const auto& [name, value] : item.properties) {
            entry.put(boost::property_tree::ptree::path_type(orlisk::ToNarrowString(name), '\0'),
                      orlisk::ToNarrowString(value));
        }
        (item.contact ? contacts : lists).push_back({"", entry});
    }
    boost::property_tree::ptree root;
    root.add_child("contacts", contacts);
    if (!lists.empty()) root.add_child("lists", lists);
    try {
        boost::property_tree::write_json(file.string(), root, std::locale(), false);
    } catch (const boost::property_tree::ptree_error& error) {
        throw std::runtime_error(file.string() + ": " + error.what());
    }
}

}  // namespace mailhost
