/*
 * Feeds ParseHistoryDocument small XML replies built in memory and checks the fields, ids, links
 * and start times that come back. Log, Items and Item nest inside one another, so that a test
 * spells out little more than the fields it is about. Several tests run a table of rows in a loop,
 * with SCOPED_TRACE naming the row that fails. The two start-time tests switch the time zone of
 * the whole process, so they call tzset after setting TZ and again after unsetting it.
 */
#include <ctime>
#include <iterator>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine/history/parsehistorydocument.h"
#include "support/scopedenv.h"
#include "xml/parseexception.h"

namespace {

using mdl::commhist::HistoryItem;
using mdl::commhist::ParseHistoryDocument;

// The helpers join strings and escape nothing, so callers can nest markup freely but must write an
// ampersand in a URL as an entity themselves.
std::string Log(const std::string& inner) {
    return "<?xml version=\"1.0\"?><communicationLog>" + inner + "</communicationLog>";
}
std::string Items(const std::string& items) {
    return Log("<historyItems>" + items + "</historyItems>");
}
std::string Item(const std::string& fields) { return "<historyItem>" + fields + "</historyItem>"; }

TEST(ParseHistoryDocumentTest, ReadsEveryFieldOfAnItem) {
    // The unknown element holds an itemId of its own, 5. It must not replace the item's id, so an
    // element counts by where it stands and not by its name alone.
    const auto document = ParseHistoryDocument(
        Log("<flushCache>false</flushCache><generatedAt>2026-12-01T10:00:00Z</generatedAt>"
            "<hintCount>1</hintCount><historyItems>" +
            Item("<itemId>9007199254740993</itemId><itemType>FAX</itemType><duration>-4</duration>"
                 "<isSeen>true</isSeen><isPlayed>true</isPlayed><callItemId>0</callItemId>"
                 "<url>https://h/f.pdf?a=1&amp;b=2</url><click2CallUrl>https://h/c</click2CallUrl>"
                 "<unknown><itemId>5</itemId></unknown>"
                 "<remoteParty><displayName>J\xc3\xbcrgen</displayName><number>+4930</number>"
                 "<destination>sip:j@lab</destination><contactId>j@lab</contactId></remoteParty>") +
            "</historyItems>"));
    EXPECT_FALSE(document->flushCache);
    EXPECT_EQ(document->generatedAt, L"2026-12-01T10:00:00Z");
    EXPECT_EQ(document->hintCount, 1);
    ASSERT_EQ(document->items.size(), 1u);
    // The reference stays valid because the document, which owns the items, lives to the end of
    // the test.
    const HistoryItem& item = *document->items.front();
    // This id is 2 to the power of 53, plus 1, the first whole number a double cannot hold. Read
    // through floating point it would come back as 9007199254740992.
    EXPECT_EQ(item.itemId, 9007199254740993);
    EXPECT_EQ(item.itemType, HistoryItem::FAX);
    EXPECT_EQ(item.duration, -4);
    EXPECT_TRUE(item.isSeen);
    EXPECT_TRUE(item.isPlayed);
    EXPECT_EQ(item.url, L"https://h/f.pdf?a=1&b=2");
    EXPECT_EQ(item.click2CallUrl, L"https://h/c");
    // The two UTF-8 bytes c3 bc become one wide character, so text is decoded and not widened byte
    // by byte.
    EXPECT_EQ(item.remoteParty.displayName, L"J\u00fcrgen");
    EXPECT_EQ(item.remoteParty.number, L"+4930");
    EXPECT_EQ(item.remoteParty.destination, L"sip:j@lab");
    EXPECT_EQ(item.remoteParty.contactId, L"j@lab");
    EXPECT_FALSE(item.hasMediaItem);
}

// One set of readers serves every item of a reply: an item's fields, its party's included, come
// from its own elements only, however its predecessor's read.
TEST(ParseHistoryDocumentTest, EachItemReadsOnlyItsOwnElements) {
    // The first item fills the fields that the second leaves empty or blank and the third leaves
    // out. A value kept from the first, such as 1.wav, 30 or 1001, would therefore show up in one
    // of the checks below.
    const auto document = ParseHistoryDocument(Items(
        Item("<itemId>1</itemId><url>https://h/1.wav</url><duration>30</duration>"
             "<remoteParty><number>1001</number><displayName>Ann</displayName></remoteParty>") +
        Item("<itemId>2</itemId><url/><duration> </duration>"
             "<remoteParty><number></number><displayName>  Bo </displayName></remoteParty>") +
        Item("<itemId>3</itemId><remoteParty/>")));
    ASSERT_EQ(document->items.size(), 3u);
    const HistoryItem& second = **std::next(document->items.begin());
    const HistoryItem& third = *document->items.back();
    EXPECT_EQ(second.itemId, 2);
    EXPECT_EQ(second.url, L"");
    // A duration of a single blank is no number and gives the default, 0, not the 30 of the item
    // before.
    EXPECT_EQ(second.duration, 0);
    EXPECT_EQ(second.remoteParty.number, L"");
    // Display names lose the blanks around them, unlike numbers, where a leading blank makes the
    // text unreadable.
    EXPECT_EQ(second.remoteParty.displayName, L"Bo");
    EXPECT_EQ(third.itemId, 3);
    EXPECT_EQ(third.remoteParty.displayName, L"");
    EXPECT_EQ(third.duration, 0);
}

TEST(ParseHistoryDocumentTest, FlushCacheAndHintCountWithoutItems) {
    const auto document =
        ParseHistoryDocument(Log("<flushCache>true</flushCache><hintCount>3</hintCount>"));
    EXPECT_TRUE(document->flushCache);
    // The count is 3 though the reply has no items, so it comes from its own element and is not
    // worked out from the list.
    EXPECT_EQ(document->hintCount, 3);
    EXPECT_TRUE(document->items.empty());
}

// Values the server did not write as we expect fall back rather than being guessed at.
TEST(ParseHistoryDocumentTest, FieldTextsThatAreNotExactKeepTheirDefaults) {
    struct Case {
        const char* fields;
        bool isSeen;
        HistoryItem::ItemType type;
        int duration;
    };
    // Words must match in exact case: "True" leaves isSeen false and "Voicemail" leaves the type
    // at INCOMING_CALL. A number must fill the whole text, so "12s" gives 0 and not 12, and a
    // leading blank spoils " 7", yet a plus sign is accepted. One unreadable field does not harm
    // its neighbours: the IM type and the isSeen after a bad duration still count.
    const Case cases[] = {
        {"<isSeen>True</isSeen>", false, HistoryItem::INCOMING_CALL, 0},
        {"<isSeen>1</isSeen>", false, HistoryItem::INCOMING_CALL, 0},
        {"<itemType>Voicemail</itemType>", false, HistoryItem::INCOMING_CALL, 0},
        {"<itemType>IM</itemType><duration>12s</duration>", false, HistoryItem::IM, 0},
        {"<duration> 7</duration><isSeen>true</isSeen>", true, HistoryItem::INCOMING_CALL, 0},
        {"<duration>+7</duration>", false, HistoryItem::INCOMING_CALL, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        // The valid itemId in front keeps the item in the result, since an item without one is
        // dropped and the size check would fail first.
        const auto document =
            ParseHistoryDocument(Items(Item(std::string("<itemId>1</itemId>") + c.fields)));
        ASSERT_EQ(document->items.size(), 1u);
        EXPECT_EQ(document->items.front()->isSeen, c.isSeen);
        EXPECT_EQ(document->items.front()->itemType, c.type);
        EXPECT_EQ(document->items.front()->duration, c.duration);
    }
}

TEST(ParseHistoryDocumentTest, IdsReadTheWhole64BitRangeAndNothingBeyondOrElse) {
    // One step beyond either end of the range gives 0, neither clamped to the limit nor wrapped
    // round. Leading zeros stay decimal, so "0042" is 42 and not the octal 34. The bytes d9 a3 are
    // the UTF-8 form of an Arabic-Indic three: a digit to Unicode, but not to this reader. A lone
    // sign or a sign between digits also gives 0.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"+9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", 0},
        {"-9223372036854775809", 0},
        {"99999999999999999999", 0},
        {"0042", 42},
        {"-7", -7},
        {"-", 0},
        {"+", 0},
        {"", 0},
        {"4\xd9\xa3", 0},
        {"4-2", 0},
    };
    for (const auto& [text, id] : cases) {
        SCOPED_TRACE(text);
        // The text under test goes into callItemId because 0 is a visible result there. In itemId
        // a 0 would remove the whole item.
        const auto document = ParseHistoryDocument(
            Items(Item(std::string("<itemId>1</itemId><callItemId>") + text + "</callItemId>")));
        ASSERT_EQ(document->items.size(), 1u);
        EXPECT_EQ(document->items.front()->callItemId, id);
    }
}

TEST(ParseHistoryDocumentTest, ItemsWithoutAReadableIdAreDropped) {
    // A missing id, a leading blank, a letter and a plain 0 all come to the same: 0 means "no id".
    // Of the five items just 18 is left, and the bad ones neither throw nor end the reading of the
    // list.
    const auto document = ParseHistoryDocument(Items(
        Item("<itemType>FAX</itemType>") + Item("<itemId> 17</itemId>") +
        Item("<itemId>x</itemId>") + Item("<itemId>0</itemId>") + Item("<itemId>18</itemId>")));
    ASSERT_EQ(document->items.size(), 1u);
    EXPECT_EQ(document->items.front()->itemId, 18);
}

TEST(ParseHistoryDocumentTest, MediaItemsAreLinkedToTheirCallInTheSameReply) {
    const auto document = ParseHistoryDocument(
        Items(Item("<itemId>42</itemId><itemType>MISSED_CALL</itemType>") +
              Item("<itemId>43</itemId><itemType>VOICEMAIL</itemType><callItemId>42</callItemId>") +
              Item("<itemId>44</itemId><itemType>RECORDING</itemType><callItemId>7</callItemId>") +
              // Only media link: an IM naming a call stays alone.
              Item("<itemId>45</itemId><itemType>IM</itemType><callItemId>42</callItemId>")));
    ASSERT_EQ(document->items.size(), 4u);
    // The iterator walks the items in the order the reply lists them, and the copies are owning
    // pointers that can be compared with what the links lock to.
    auto it = document->items.begin();
    const auto call = *it++;
    const auto voicemail = *it++;
    const auto recording = *it++;
    const auto im = *it;
    EXPECT_TRUE(call->hasMediaItem);
    ASSERT_EQ(call->relatedItems.size(), 1u);
    // The links are weak in both directions, so a call and its voicemail can name each other
    // without keeping each other alive. They lock as long as something else, here the document,
    // owns the items.
    EXPECT_EQ(call->relatedItems[0].lock(), voicemail);
    ASSERT_EQ(voicemail->relatedItems.size(), 1u);
    EXPECT_EQ(voicemail->relatedItems[0].lock(), call);
    // The flag marks the call that has media, not the media item itself, although the link runs
    // both ways.
    EXPECT_FALSE(voicemail->hasMediaItem);
    EXPECT_TRUE(recording->relatedItems.empty()) << "its call is not in the reply";
    EXPECT_TRUE(im->relatedItems.empty());
}

TEST(ParseHistoryDocumentTest, StartTimeIsReadAsUtcAndShownInLocalTime) {
    testsupport::ScopedEnv env;
    env.Set("TZ", "Europe/Berlin");
    // Makes the C library take up the new TZ; localtime_r, for one, need not look at the variable
    // again by itself.
    tzset();
    struct Case {
        const char* text;
        bool readable;
    };
    // A time needs the T, the closing Z and nothing after it, and each part must be in range:
    // month 13, day 0, hour 24 and minute 60 are refused. The last second of 1969 is well formed
    // but lies before the epoch, and it is refused too. A month of one digit is accepted.
    const Case cases[] = {{"2026-07-01T10:15:30Z", true},  {"2026-07-01T10:15:30", false},
                          {"2026-07-01 10:15:30Z", false}, {"", false},
                          {"1969-12-31T23:59:59Z", false}, {"2026-07-01T10:15:30Zx", false},
                          {"2026-13-01T10:15:30Z", false}, {"2026-07-00T10:15:30Z", false},
                          {"2026-07-01T24:15:30Z", false}, {"2026-07-01T10:60:30Z", false},
                          {"2026-07-01T1a:15:30Z", false}, {"2026-7-01T10:15:30Z", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = ParseHistoryDocument(
            Items(Item(std::string("<itemId>1</itemId><startTime>") + c.text + "</startTime>")));
        const auto& time = document->items.front()->startTime;
        // An unreadable time leaves the item in place with an empty startTime, so items.front()
        // exists for each row.
        ASSERT_EQ(time.has_value(), c.readable);
        if (!c.readable) continue;
        using namespace std::chrono;
        // Berlin is two hours ahead of UTC in summer.
        EXPECT_EQ(*time, local_days(2026y / July / 1) + 12h + 15min + 30s);
    }
    env.Unset("TZ");
    // Run after TZ is gone, so that Berlin time does not carry over into later tests of the
    // process.
    tzset();
}

// One reply crossing both of Berlin's changes of offset: each time gets the offset of its own
// moment, also on the days the offset changes and after times of other days.
TEST(ParseHistoryDocumentTest, StartTimesAcrossChangesOfOffsetInOneReplyEachGetTheirOwnOffset) {
    testsupport::ScopedEnv env;
    env.Set("TZ", "Europe/Berlin");
    tzset();
    using namespace std::chrono;
    struct Case {
        const char* utc;
        local_seconds local;
    };
    // Berlin moves from one hour ahead to two at 01:00 UTC on March 29, and back at 01:00 UTC on
    // October 25. So 00:59:59Z shows 01:59:59, while 01:00:00Z shows 03:00. In October 00:30Z and
    // 01:30Z both show 02:30, once with each offset. The rows are deliberately out of order,
    // 00:59:59Z after 01:30Z and March again after October, so an offset carried over from an
    // earlier item gives a wrong hour.
    const Case cases[] = {
        {"2026-03-28T12:00:00Z", local_days(2026y / March / 28) + 13h},
        {"2026-03-29T00:30:00Z", local_days(2026y / March / 29) + 1h + 30min},
        {"2026-03-29T01:30:00Z", local_days(2026y / March / 29) + 3h + 30min},
        {"2026-03-29T00:59:59Z", local_days(2026y / March / 29) + 1h + 59min + 59s},
        {"2026-03-29T23:30:00Z", local_days(2026y / March / 30) + 1h + 30min},
        {"2026-07-01T22:30:00Z", local_days(2026y / July / 2) + 30min},
        {"2026-10-25T00:30:00Z", local_days(2026y / October / 25) + 2h + 30min},
        {"2026-10-25T01:30:00Z", local_days(2026y / October / 25) + 2h + 30min},
        {"2026-10-25T23:00:00Z", local_days(2026y / October / 26)},
        {"2026-03-29T01:00:00Z", local_days(2026y / March / 29) + 3h},
    };
    std::string items;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Ids start at 1, because an item with id 0 would be dropped and every later row would be
        // compared with the wrong item.
        items += Item("<itemId>" + std::to_string(i + 1) + "</itemId><startTime>" + cases[i].utc +
                      "</startTime>");
    }
    const auto document = ParseHistoryDocument(Items(items));
    ASSERT_EQ(document->items.size(), std::size(cases));
    auto item = document->items.begin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        ASSERT_TRUE((*item)->startTime.has_value());
        EXPECT_EQ(*(*item)->startTime, c.local);
        ++item;
    }
    env.Unset("TZ");
    tzset();
}

TEST(ParseHistoryDocumentTest, AnotherRootReadsAsEmptyAndBrokenRepliesThrow) {
    // Both replies here are well formed, so they do not throw. The second differs from the
    // expected root in the case of one letter, which is enough to make its items go unread.
    EXPECT_TRUE(ParseHistoryDocument("<history><historyItems>" + Item("<itemId>1</itemId>") +
                                     "</historyItems></history>")
                    ->items.empty());
    EXPECT_TRUE(ParseHistoryDocument("<CommunicationLog><historyItems>" +
                                     Item("<itemId>1</itemId>") +
                                     "</historyItems></CommunicationLog>")
                    ->items.empty());
    // The XML declaration, the opening tags and the digit 1 take 21 + 18 + 14 + 13 + 8 + 1 = 75
    // characters, so a cut at 80 falls inside the closing itemId tag. A reply that ends early must
    // throw, not pass for a shorter history.
    const std::string truncated =
        Items(Item("<itemId>1</itemId>") + Item("<itemId>2</itemId>")).substr(0, 80);
    EXPECT_THROW(ParseHistoryDocument(truncated), XMLSAX::ParseException);
    EXPECT_THROW(ParseHistoryDocument("not xml"), XMLSAX::ParseException);
}

}  // namespace
