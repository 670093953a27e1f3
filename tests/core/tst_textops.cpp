// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/textops.h"

#include <QtTest>

// Checks four string helpers, FindText, UpperText, MidText and ReplaceAll, against tables of
// inputs and expected results. Positions count from 1 and 0 means not found, so a position from
// FindText can serve as a start for MidText. UpperText has to keep the length, so that a position
// found in the upper-cased text also holds in the original. Qt Test runs each _data slot first and
// then its partner once per row, with QFETCH picking the columns by name and type.
class TestTextOps : public QObject
{
    Q_OBJECT

private slots:
    void findText_data();
    void findText();
    void upperTextKeepsEveryPosition_data();
    void upperTextKeepsEveryPosition();
    void midText_data();
    void midText();
    void replaceAll_data();
    void replaceAll();
};

void TestTextOps::findText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    // Qt Test checks the type of a row's values against the columns, and a bare 1 is an int, so
    // the rows have to spell out qsizetype(1).
    QTest::addColumn<qsizetype>("position");

    QTest::newRow("first character") << "abc"
                                     << "a" << qsizetype(1);
    QTest::newRow("first of several") << "a/b/c"
                                      << "/" << qsizetype(2);
    QTest::newRow("absent") << "abc"
                            << "/" << qsizetype(0);
    QTest::newRow("case matters") << "<Title>"
                                  << "<TITLE>" << qsizetype(0);
    QTest::newRow("empty text") << ""
                                << "x" << qsizetype(0);
    // The 40000 fillers put the slash at 40001, above 32767, the largest value a signed 16-bit
    // integer holds.
    QTest::newRow("beyond 16 bits") << QString(40000, u'x') + u'/' << "/" << qsizetype(40001);
}

void TestTextOps::findText()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(qsizetype, position);
    QCOMPARE(FindText(text, pattern), position);
}

void TestTextOps::upperTextKeepsEveryPosition_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("upper");

    QTest::newRow("ascii") << "<title>News</title>"
                           << "<TITLE>NEWS</TITLE>";
    QTest::newRow("accents") << QString::fromUtf8("café über") << QString::fromUtf8("CAFÉ ÜBER");
    // Full case mapping would turn one character into two and shift every later position.
    QTest::newRow("sharp s stays one character")
        << QString::fromUtf8("straße<x>") << QString::fromUtf8("STRAßE<X>");
    // The emoji is a surrogate pair of two QChars, so size() is 4 here and both halves must come
    // through unchanged.
    QTest::newRow("outside the basic plane")
        << QString::fromUtf8("a😀b") << QString::fromUtf8("A😀B");
    QTest::newRow("digits and marks") << "1.5 » ..."
                                      << "1.5 » ...";
}

void TestTextOps::upperTextKeepsEveryPosition()
{
    QFETCH(QString, text);
    QFETCH(QString, upper);
    const QString result = UpperText(text);
    QCOMPARE(result, upper);
    // Catches a row whose expected text itself has another length, which the comparison above
    // would accept.
    QCOMPARE(result.size(), text.size());
}

void TestTextOps::midText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("result");

    QTest::newRow("inside") << "abcdef" << qsizetype(2) << qsizetype(3) << "bcd";
    // Start 5 is the "e" and only two characters remain, so length 10 is cut to 2.
    QTest::newRow("runs past the end") << "abcdef" << qsizetype(5) << qsizetype(10) << "ef";
    QTest::newRow("start past the end") << "abc" << qsizetype(4) << qsizetype(1) << "";
    QTest::newRow("length 0") << "abc" << qsizetype(1) << qsizetype(0) << "";
    // A negative length means nothing, not "the rest of the text" as -1 does in QString::mid.
    QTest::newRow("negative length") << "abc" << qsizetype(1) << qsizetype(-2) << "";
}

void TestTextOps::midText()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, length);
    QFETCH(QString, result);
    QCOMPARE(MidText(text, start, length), result);
}

void TestTextOps::replaceAll_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QString>("result");

    QTest::newRow("every occurrence") << "a b c"
                                      << " "
                                      << ""
                                      << "abc";
    // The search goes on behind each match: the first two letters become "b", and the single "a"
    // left over no longer matches.
    QTest::newRow("left to right, no overlap") << "aaa"
                                               << "aa"
                                               << "b"
                                               << "ba";
    // A search that ignored case would remove both prefixes and leave just "x".
    QTest::newRow("exact case") << "http://HTTP://x"
                                << "http://"
                                << ""
                                << "HTTP://x";
    QTest::newRow("absent") << "abc"
                            << "&lt;"
                            << "<"
                            << "abc";
}

void TestTextOps::replaceAll()
{
    QFETCH(QString, text);
    QFETCH(QString, find);
    QFETCH(QString, with);
    QFETCH(QString, result);
    QCOMPARE(ReplaceAll(text, find, with), result);
}

QTEST_GUILESS_MAIN(TestTextOps)
#include "tst_textops.moc"
