// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/textops.h"
#include "parsing/getbetween.h"

#include <QtTest>

// Checks how text is cut out between a pair of tags, and how tags are matched whatever their case.
// The first test is a table of texts, with the result expected for the title tags; the second
// compares the two ways of upper-casing over the whole 16-bit range and then tries prefixes that
// are easy to get wrong.
class TestGetBetween : public QObject
{
    Q_OBJECT

private slots:
    void getBetween_data();
    void getBetween();
    void upperUnitAgreesWithUpperText();
};

void TestGetBetween::getBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "<title>News</title>"
                           << "News";
    QTest::newRow("empty element") << "x<title></title>y"
                                   << "";
    QTest::newRow("tags in any case, content as written") << "<TITLE>lower Case</Title>"
                                                          << "lower Case";
    QTest::newRow("first of two elements") << "<title>one</title><title>two</title>"
                                           << "one";
    QTest::newRow("predefined entities decoded")
        << "<title>&quot;a&quot; &lt;b&gt; &amp; &apos;c&apos;</title>"
        << QStringLiteral("\"a\" <b> & 'c'");
    // Decimal 8217 and hexadecimal 2019 are the same character. A capital X does not introduce a
    // hexadecimal reference in XML, so &#X41; stays, while leading zeros are allowed. 1F600 lies
    // above FFFF and becomes a surrogate pair.
    QTest::newRow("numeric references, decimal and hexadecimal")
        << "<title>&#8217;&#x2019;&#X41;&#65;&#x1F600;&#0000065;</title>"
        << QStringLiteral("\u2019\u2019&#X41;A") + QString::fromUtf8("😀") + "A";
    // Decoded text is not decoded again: &amp;lt; gives &lt; and not a bare <.
    QTest::newRow("one pass") << "<title>&amp;lt; &amp;amp;</title>"
                              << "&lt; &amp;";
    // D800 is half of a surrogate pair, 0 is no XML character, and 1114112 is hexadecimal 110000,
    // one past the last code point.
    QTest::newRow("malformed, invalid or capital references stay")
        << "<title>&QUOT;&LT; &amp &#; &#x; &#xD800; &#0; &#1114112; &#12a; &nbsp; & x</title>"
        << "&QUOT;&LT; &amp &#; &#x; &#xD800; &#0; &#1114112; &#12a; &nbsp; & x";
    QTest::newRow("CDATA given exactly, text around it decoded")
        << "<title>a&amp;<![CDATA[<b>&amp;</b>]]>&lt;</title>"
        << "a&<b>&amp;</b><";
    QTest::newRow("closing tag inside CDATA is no tag") << "<title><![CDATA[x</title>y]]></title>"
                                                        << "x</title>y";
    QTest::newRow("unclosed CDATA stays as written") << "<title><![CDATA[x</title>"
                                                     << "<![CDATA[x";
    QTest::newRow("tags inside a comment are no tags")
        << "<!-- <title>old</title> --><title>new</title>"
        << "new";
    QTest::newRow("markup inside stays") << "<title><b>bold</b></title>"
                                         << "<b>bold</b>";
    // A > inside a quoted attribute value does not end the tag.
    QTest::newRow("opening tag with attributes")
        << "<item><title type=\"html\" a='>'>Hi</title></item>"
        << "Hi";
    QTest::newRow("xhtml kept as written") << "<title type=\"xhtml\"><b>&amp;</b></title>"
                                           << "<b>&amp;</b>";
    QTest::newRow("longer names are other elements") << "<titles>no</titles><title>yes</title >"
                                                     << "yes";
    QTest::newRow("prefixed names are other elements")
        << "<dc:title>no</dc:title><title>yes</title>"
        << "yes";
    QTest::newRow("closing tag before the opening tag") << "</title>x<title>y"
                                                        << "";
    // The closing tag starts at the third character, before the seventh, where the cut described
    // in the next row would begin, so nothing is left.
    QTest::newRow("no opening tag, closing tag early") << "ab</title>"
                                                       << "";
    // Characters count from 1 here. The tag looked for is 7 long, so the cut starts at the seventh
    // character; <item> fills six, which makes H the first one kept.
    QTest::newRow("no opening tag: cut from the tag's length") << "<item>Hello</title>"
                                                               << "Hello";
    // 40000 is past 32767, the largest signed 16-bit number.
    QTest::newRow("beyond 16-bit positions")
        << QString(40000, u'x') + "<title>far away</title>" + QString(40000, u'y') << "far away";
    // Full upper-casing turns ß into SS. Positions taken from such a copy would be off by two
    // after ßß.
    QTest::newRow("sharp s and characters outside the basic plane")
        << QString::fromUtf8("ßß😀<title>Straße 😀 𐐨</title>") << QString::fromUtf8("Straße 😀 𐐨");
}

void TestGetBetween::getBetween()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(GetBetween(text, QStringLiteral("<title>"), QStringLiteral("</title>")), expected);
}

// The parser finds tags without an upper-cased copy, one character at a time; it must find
// them exactly where the copy has them, for every UTF-16 unit (surrogates included).
void TestGetBetween::upperUnitAgreesWithUpperText()
{
    // The counter is wider than a unit on purpose: a char16_t would wrap from FFFF to 0 and the
    // loop would never end.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        const QString one{QChar(char16_t(c))};
        const QString upper = UpperText(one);
        // Comparing strings also catches a result of more than one unit.
        if (upper != QString(QChar(UpperUnit(char16_t(c)))))
            QFAIL(qPrintable(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0'))));
    }
    QVERIFY(StartsWithUpper(u"<\u0131tem>", u"<ITEM>"));
    QVERIFY(!StartsWithUpper(u"</lin\u212a>", u"</LINK>"));
    QVERIFY(!StartsWithUpper(u"<tit", u"<TITLE>"));
}

QTEST_APPLESS_MAIN(TestGetBetween)
#include "tst_getbetween.moc"
