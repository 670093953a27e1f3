#include "parsing/getbetween.h"

#include <QtTest>

class TestGetBetween : public QObject
{
    Q_OBJECT

private slots:
    void getBetween_data();
    void getBetween();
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
    QTest::newRow("three entities decoded")
        << "<title>&quot;a&quot; &lt;b&gt;</title>" << QStringLiteral("\"a\" <b>");
    QTest::newRow("other entities and capitals stay")
        << "<title>&amp;lt; &#60; &QUOT;&LT;&GT; &amp;</title>"
        << "&amp;lt; &#60; &QUOT;&LT;&GT; &amp;";
    QTest::newRow("markup inside stays") << "<title><b>bold</b></title>"
                                         << "<b>bold</b>";
    // The opening tag with attributes is not found, so the cut starts at the tag's length.
    QTest::newRow("opening tag with attributes") << "<item><title type=\"html\">Hi</title></item>"
                                                 << "<title type=\"html\">Hi";
    QTest::newRow("closing tag before the opening tag") << "</title>x<title>y"
                                                        << "";
    QTest::newRow("no opening tag, closing tag early") << "ab</title>"
                                                       << "";
    QTest::newRow("beyond 16-bit positions")
        << QString(40000, u'x') + "<title>far away</title>" + QString(40000, u'y') << "far away";
    QTest::newRow("sharp s and characters outside the basic plane")
        << QString::fromUtf8("ßß😀<title>Straße 😀 𐐨</title>") << QString::fromUtf8("Straße 😀 𐐨");
}

void TestGetBetween::getBetween()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(GetBetween(text, QStringLiteral("<title>"), QStringLiteral("</title>")), expected);
}

QTEST_APPLESS_MAIN(TestGetBetween)
#include "tst_getbetween.moc"
