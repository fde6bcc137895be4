/*
 * Builds query strings from a base address and typed parameters and compares the rendered text, so
 * separators, order and value formatting are checked together. AddParameter's result is checked as
 * well, because a refused parameter must leave the text as it was.
 */
#include "orliskutils/urlquery.h"

#include <gtest/gtest.h>

using namespace orlisk;

namespace {

TEST(UrlQuery, RendersBaseUnchangedWithoutParameters) {
    EXPECT_EQ(UrlQuery(L"https://h/api").ToString(), L"https://h/api");
    EXPECT_EQ(UrlQuery(L"https://h/api?x=1").ToString(), L"https://h/api?x=1");
}

TEST(UrlQuery, JoinsParametersAfterTheRightSeparator) {
    UrlQuery fresh(L"https://h/api");
    fresh.AddParameter(L"a", L"1");
    fresh.AddParameter(L"b", L"2");
    EXPECT_EQ(fresh.ToString(), L"https://h/api?a=1&b=2");

    UrlQuery withQuery(L"https://h/api?x=1");
    withQuery.AddParameter(L"a", L"1");
    EXPECT_EQ(withQuery.ToString(), L"https://h/api?x=1&a=1");
}

TEST(UrlQuery, WritesEveryValueType) {
    UrlQuery query(L"u");
    EXPECT_TRUE(query.AddParameter(L"s", std::wstring(L"text")));
    // A wide literal converts to bool by a standard conversion, which overload resolution prefers
    // to building a std::wstring. Without an overload that takes the pointer, this would render as
    // c=true.
    EXPECT_TRUE(query.AddParameter(L"c", L"literal"));
    EXPECT_TRUE(query.AddParameter(L"i", -42));
    // The magnitude is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would change the last digit.
    EXPECT_TRUE(query.AddParameter(L"l", std::int64_t{-9007199254740993}));
    EXPECT_TRUE(query.AddParameter(L"big", std::int64_t{1234567890123}));
    EXPECT_TRUE(query.AddParameter(L"t", true));
    EXPECT_TRUE(query.AddParameter(L"f", false));
    // An empty value still counts as a parameter and renders as a bare "e=".
    EXPECT_TRUE(query.AddParameter(L"e", L""));
    EXPECT_EQ(query.ToString(),
              L"u?s=text&c=literal&i=-42&l=-9007199254740993&big=1234567890123&t=true&f=false&e=");
}

TEST(UrlQuery, SingleValueOverloadsRefuseADuplicateName) {
    UrlQuery query(L"u");
    ASSERT_TRUE(query.AddParameter(L"id", L"first"));
    // Each remaining line goes through a different value type, so every single-value overload has
    // to make the duplicate check.
    EXPECT_FALSE(query.AddParameter(L"id", std::wstring(L"second")));
    EXPECT_FALSE(query.AddParameter(L"id", L"third"));
    EXPECT_FALSE(query.AddParameter(L"id", 1));
    EXPECT_FALSE(query.AddParameter(L"id", std::int64_t{2}));
    EXPECT_FALSE(query.AddParameter(L"id", true));
    EXPECT_TRUE(query.AddParameter(L"ID", L"other"));  // names compare case-sensitively
    EXPECT_EQ(query.ToString(), L"u?id=first&ID=other");
}

TEST(UrlQuery, ListOverloadsAddOneParameterPerItem) {
    UrlQuery query(L"u");
    // The set iterates in ascending order, so 30, -5, 7 come out as -5, 7, 30. The vector below
    // keeps its own order and its repeated "z".
    EXPECT_TRUE(query.AddParameter(L"n", std::set<std::int64_t>{30, -5, 7}));
    EXPECT_TRUE(query.AddParameter(L"w", std::vector<std::wstring>{L"z", L"a", L"z"}));
    EXPECT_TRUE(query.AddParameter(L"n", std::set<std::int64_t>{1}));  // duplicates allowed here
    // An empty list succeeds and leaves no trace in the text, not even "none=".
    EXPECT_TRUE(query.AddParameter(L"none", std::set<std::int64_t>{}));
    EXPECT_EQ(query.ToString(), L"u?n=-5&n=7&n=30&w=z&w=a&w=z&n=1");
    EXPECT_FALSE(query.AddParameter(L"n", 2));  // a stored name still refuses single values
}

TEST(UrlQuery, HasParameterLooksAtBaseAndStoredParameters) {
    UrlQuery query(L"https://h/api?t=abc&page=2");
    query.AddParameter(L"size", 10);
    EXPECT_TRUE(query.HasParameter(L"t"));
    EXPECT_TRUE(query.HasParameter(L"page"));
    EXPECT_TRUE(query.HasParameter(L"size"));
    EXPECT_FALSE(query.HasParameter(L"ag"));   // "page=" is no "?ag=" or "&ag="
    EXPECT_FALSE(query.HasParameter(L"abc"));  // a value is no name
    EXPECT_FALSE(query.HasParameter(L"Size"));
    // Here "t=" follows a slash, not "?" or "&", so it belongs to the path.
    EXPECT_FALSE(UrlQuery(L"https://h/t=1").HasParameter(L"t"));
}

}  // namespace
