// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/itemmarks.h"

#include <QtTest>

using Fetch = QList<ItemMarks::Seen>;
// Qt Test stores table cells by their meta type, so the list has to be declared as one before a
// column or QFETCH can hold it.
Q_DECLARE_METATYPE(Fetch)

class TestItemMarks : public QObject
{
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void twoFetches_data();
    void twoFetches();
    void anotherChannelStartsAfresh();
};

void TestItemMarks::keys_data()
{
    QTest::addColumn<QStringList>("a"); // guid, link, title
    QTest::addColumn<QStringList>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("same guid, other link and title")
        << QStringList{"id-1", "https://e.org/1", "One"}
        << QStringList{"id-1", "https://e.org/one", "Uno"} << true;
    QTest::newRow("other guid, same link")
        << QStringList{"id-1", "https://e.org/1", "One"}
        << QStringList{"id-2", "https://e.org/1", "One"} << false;
    // A guid of white space counts as missing. The titles differ, yet the keys agree, because the
    // title is not looked at while there is a link.
    QTest::newRow("no guid: link decides") << QStringList{"", "https://e.org/1", "One"}
                                           << QStringList{" ", "https://e.org/1", "Two"} << true;
    QTest::newRow("no guid, no link: title decides")
        << QStringList{"", "", "One"} << QStringList{"", "", "One"} << true;
    // The key has to keep apart which field it came from, or an item whose guid looks like a link
    // would be taken for another.
    QTest::newRow("a guid is not a link of the same text")
        << QStringList{"https://e.org/1", "", "One"} << QStringList{"", "https://e.org/1", "One"}
        << false;
}

void TestItemMarks::keys()
{
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    QFETCH(bool, same);
    // Keys are compared with each other and never with a literal, so their form may change freely.
    // Each list must hold three strings, in the order named at the columns.
    QCOMPARE(ItemKey(a[0], a[1], a[2]) == ItemKey(b[0], b[1], b[2]), same);
}

namespace {

// The first string of a pair goes in as the link, with guid and title left empty. The key
// therefore does not depend on the title, and a row can change a title while the item stays the
// same.
Fetch Items(std::initializer_list<std::pair<const char *, const char *>> items)
{
    Fetch fetch;
    for (const auto &[key, title] : items)
        fetch.append({ItemKey({}, QString::fromUtf8(key), {}), QString::fromUtf8(title)});
    return fetch;
}

} // namespace

void TestItemMarks::twoFetches_data()
{
    QTest::addColumn<Fetch>("first");
    QTest::addColumn<Fetch>("second");
    QTest::addColumn<QList<bool>>("marks");

    const Fetch three = Items({{"/c", "Gamma"}, {"/b", "Beta"}, {"/a", "Alpha"}});
    QTest::newRow("nothing changed") << three << three << QList<bool>{false, false, false};
    // Gamma moves from place 0 to place 1 and stays unmarked, so items are matched by key and not
    // by position.
    QTest::newRow("new item on top marks that one only")
        << three << Items({{"/d", "Delta"}, {"/c", "Gamma"}, {"/b", "Beta"}, {"/a", "Alpha"}})
        << QList<bool>{true, false, false, false};
    // The key /b is known but its title differs from the remembered one, which marks it like a new
    // item.
    QTest::newRow("title changed in place")
        << three << Items({{"/c", "Gamma"}, {"/b", "Beta, corrected"}, {"/a", "Alpha"}})
        << QList<bool>{false, true, false};
    // The marks follow the second fetch: two items give two marks, and the one that went away
    // leaves none.
    QTest::newRow("item removed") << three << Items({{"/c", "Gamma"}, {"/a", "Alpha"}})
                                  << QList<bool>{false, false};
    QTest::newRow("new on top, oldest dropped")
        << three << Items({{"/d", "Delta"}, {"/c", "Gamma"}, {"/b", "Beta"}})
        << QList<bool>{true, false, false};
    QTest::newRow("reordered") << three
                               << Items({{"/a", "Alpha"}, {"/b", "Beta"}, {"/c", "Gamma"}})
                               << QList<bool>{false, false, false};
}

void TestItemMarks::twoFetches()
{
    QFETCH(Fetch, first);
    QFETCH(Fetch, second);
    QFETCH(QList<bool>, marks);

    // One object serves all three calls, since each answer depends on what the call before it
    // stored. The channel name must stay the same too, or the memory would start afresh.
    ItemMarks remembered;
    const QString channel = QStringLiteral("Example news");
    // With nothing remembered there is nothing to compare with, so a first fetch is left unmarked
    // instead of being marked throughout.
    QCOMPARE(remembered.markAndRemember(channel, first), QList<bool>(first.size(), false));
    QCOMPARE(remembered.markAndRemember(channel, second), marks);
    // The second fetch is now the last one: fetched again, nothing is new.
    QCOMPARE(remembered.markAndRemember(channel, second), QList<bool>(second.size(), false));
}

void TestItemMarks::anotherChannelStartsAfresh()
{
    ItemMarks remembered;
    const Fetch one = Items({{"/a", "Alpha"}});
    const Fetch other = Items({{"/x", "Ex"}});
    // The marks are ignored here; the call serves to fill the memory.
    remembered.markAndRemember(QStringLiteral("One"), one);
    // /x has not been seen before, yet it stays unmarked, because a change of channel counts as a
    // first fetch. The last call below uses /b rather than /a for a reason: had the items of the
    // first channel been kept, /b would be new among them and marked.
    QCOMPARE(remembered.markAndRemember(QStringLiteral("Other"), other), QList<bool>{false});
    // Back to the first: its items were forgotten, so again nothing is marked.
    QCOMPARE(remembered.markAndRemember(QStringLiteral("One"), Items({{"/b", "Beta"}})),
             QList<bool>{false});
}

QTEST_GUILESS_MAIN(TestItemMarks)
#include "tst_itemmarks.moc"
