#include "mailstore.h"

#include <stdexcept>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "orliskutils/textconversion.h"

namespace mailhost {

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

}  // namespace mailhost
