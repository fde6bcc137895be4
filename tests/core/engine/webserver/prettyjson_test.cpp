/*
 * Pins the exact text PrettyJson makes from a property tree, so a change in spacing, child order
 * or escaping fails a comparison.
 */
#include "engine/webserver/prettyjson.h"

#include <gtest/gtest.h>

#include <stdexcept>

using boost::property_tree::wptree;
using mdl::webserver::PrettyJson;

namespace {

TEST(PrettyJson, NestsObjectsAndArraysWithFourSpacesAndEndsWithALineBreak) {
    wptree tree;
    tree.put(L"eventType", L"queueEvent");
    wptree queue;
    queue.put(L"id", L"7");
    queue.put(L"agents", L"3");
    wptree queues;
    // Children with empty keys make the node print as an array, while named children make an
    // object.
    queues.push_back({L"", queue});
    queues.push_back({L"", wptree(L"x")});
    tree.add_child(L"queues", queues);
    tree.put(L"empty", L"");
    EXPECT_EQ(PrettyJson(tree),
              "{\n"
              "    \"eventType\": \"queueEvent\",\n"
              "    \"queues\": [\n"
              "        {\n"
              "            \"id\": \"7\",\n"
              "            \"agents\": \"3\"\n"
              "        },\n"
              "        \"x\"\n"
              "    ],\n"
              "    \"empty\": \"\"\n"
              "}\n");
}

TEST(PrettyJson, EscapesTextAsLocalPagesExpect) {
    // U+00E9 stays as UTF-8 bytes, but U+20AC becomes an escape with uppercase hex digits. U+1F600
    // needs a surrogate pair: less 0x10000 it is 0xF600, giving 0xD800 + 0x3D = D83D and 0xDC00 +
    // 0x200 = DE00.
    struct Case {
        std::wstring value;
        std::string json;
    } const cases[] = {
        {L"a\"b/c\\d", R"("a\"b\/c\\d")"},
        {L"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::wstring(1, L'\x01') + L"\x7f", "\"\\u0001\x7f\""},
        {L"caf\u00e9 ]^_`{|}~", "\"caf\xc3\xa9 ]^_`{|}~\""},
        {L"\u20ac", R"("\u20AC")"},
        {L"\U0001F600", R"("\uD83D\uDE00")"},
    };
    for (const auto& c : cases) {
        wptree tree;
        tree.put(L"v", c.value);
        EXPECT_EQ(PrettyJson(tree), "{\n    \"v\": " + c.json + "\n}\n") << c.json;
    }
}

TEST(PrettyJson, AnEmptyTreeIsTheEmptyStringAndMixedNodesAreRefused) {
    EXPECT_EQ(PrettyJson(wptree()), "\"\"\n");
    wptree mixed(L"value");
    // The node now holds both text and a child, which no single JSON value can express.
    mixed.put(L"child", L"x");
    wptree tree;
    tree.add_child(L"m", mixed);
    EXPECT_THROW(PrettyJson(tree), std::invalid_argument);
}

}  // namespace
