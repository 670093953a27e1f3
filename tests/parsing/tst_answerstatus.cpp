// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/answerstatus.h"

#include <QtTest>

// Hands literal HTTP answers to StatusOf, FailureHeadline and BodyStart and compares the results
// with tables of expected text. Qt Test runs each slot once per row that the slot of the same name
// ending in _data sets up. No request is sent, and no state passes between rows.
class TestAnswerStatus : public QObject
{
    Q_OBJECT

private slots:
    void headline_data();
    void headline();
    void body_data();
    void body();
};

void TestAnswerStatus::headline_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("headline"); // empty: no status line

    QTest::newRow("404") << "http://example.org/feed.xml"
                         << "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>"
                         << "example.org answered 404 Not Found for /feed.xml";
    QTest::newRow("500, port and query")
        << "https://example.org:8443/rss?cat=a%20b"
        << "HTTP/1.1 500 Internal Server Error\r\n\r\n"
        << "example.org:8443 answered 500 Internal Server Error for /rss?cat=a%20b";
    // An address without a path is reported as /, and without a reason phrase nothing stands
    // between 503 and "for".
    QTest::newRow("no reason, lone line feeds") << "http://example.org"
                                                << "HTTP/1.1 503\nRetry-After: 5\n\n"
                                                << "example.org answered 503 for /";
    QTest::newRow("no status line") << "http://example.org/" << "<rss><channel>" << "";
    // 4040 must not be read as 404 with a digit left over.
    QTest::newRow("code not three digits") << "http://example.org/" << "HTTP/1.1 4040 x\r\n"
                                           << "";
}

void TestAnswerStatus::headline()
{
    QFETCH(QString, address);
    QFETCH(QString, answer);
    QFETCH(QString, headline);
    const auto status = StatusOf(answer);
    // An empty headline demands that no status was read; the rest is then skipped.
    QCOMPARE(status.has_value(), !headline.isEmpty());
    if (status) {
        QVERIFY(!status->success());
        QCOMPARE(FailureHeadline(QUrl(address), *status), headline);
    }
}

void TestAnswerStatus::body_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("body");

    QTest::newRow("CRLF") << "HTTP/1.1 200 OK\r\nA: b\r\n\r\n<p>x</p>\n\nmore" << "<p>x</p>\n\nmore";
    QTest::newRow("LF") << "HTTP/1.1 200 OK\nA: b\n\n<p>x</p>\r\n\r\n" << "<p>x</p>\r\n\r\n";
    // With no blank line, BodyStart must give the answer's length, so that sliced() stays in range
    // and returns nothing.
    QTest::newRow("header never ends") << "HTTP/1.1 200 OK\r\nA: b" << "";
}

void TestAnswerStatus::body()
{
    QFETCH(QString, answer);
    QFETCH(QString, body);
    QCOMPARE(answer.sliced(BodyStart(answer)), body);
}

QTEST_GUILESS_MAIN(TestAnswerStatus)
#include "tst_answerstatus.moc"
