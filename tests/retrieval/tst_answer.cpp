// SPDX-License-Identifier: GPL-3.0-or-later
// An answer's status line, where its head ends, and the line that says what it was.
#include "core/textops.h"
#include "retrieval/answer.h"

#include <QtTest>

// Checks three functions on fixed input, without any network: ReadStatusLine and HeaderBlockEnd
// get raw answer bytes, FailureHeadline gets an address and a status built by hand. Each _data
// slot fills the table for the test named after it. Two tables mark a missing result by a special
// value: code 0 for no status line, a null body for a head that has not ended.
class TestAnswer : public QObject
{
    Q_OBJECT

private slots:
    void statusLine_data();
    void statusLine();
    void headline_data();
    void headline();
    void headEnd_data();
    void headEnd();
};

void TestAnswer::statusLine_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("code"); // 0: no status line
    QTest::addColumn<QString>("reason");

    QTest::newRow("404 and its head") << QByteArray("HTTP/1.0 404 Not Found\r\nContent-Type: "
                                                    "text/html\r\n\r\n<html>")
                                      << 404 << "Not Found";
    QTest::newRow("500") << QByteArray("HTTP/1.1 500 Internal Server Error\r\n\r\n") << 500
                         << "Internal Server Error";
    QTest::newRow("no reason, lone line feeds")
        << QByteArray("HTTP/1.1 503\nRetry-After: 5\n\n") << 503 << "";
    QTest::newRow("200") << QByteArray("HTTP/1.1 200 OK\r\n") << 200 << "OK";
    // The end of the data also ends the line; no line break is required.
    QTest::newRow("the line alone")
        << QByteArray("HTTP/1.1 304 Not Modified") << 304 << "Not Modified";
    QTest::newRow("no status line") << QByteArray("<rss><channel>") << 0 << "";
    // Taking just the first three digits would wrongly read this as 404.
    QTest::newRow("code not three digits") << QByteArray("HTTP/1.1 4040 x\r\n") << 0 << "";
    QTest::newRow("no code") << QByteArray("HTTP/1.1\r\n\r\n") << 0 << "";
    QTest::newRow("code not a number") << QByteArray("HTTP/1.1 2x0 OK\r\n") << 0 << "";
    QTest::newRow("status line not first") << QByteArray("\r\nHTTP/1.1 200 OK\r\n") << 0 << "";
}

void TestAnswer::statusLine()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    QFETCH(QString, reason);

    const std::optional<AnswerStatus> status = ReadStatusLine(answer);
    QCOMPARE(status.has_value(), code != 0);
    // Rows without a status line end here, since the optional must not be dereferenced when empty.
    if (!status)
        return;
    QCOMPARE(status->code, code);
    QCOMPARE(status->reason, reason);
    // Only 200 to 299 count as success, so the 304 row expects false just as 404 and 500 do.
    QCOMPARE(status->success(), code >= 200 && code < 300);
}

void TestAnswer::headline_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("headline");

    QTest::newRow("404") << "http://example.org/feed.xml" << 404 << "Not Found"
                         << "example.org answered 404 Not Found for /feed.xml";
    // The port stays with the host, and %20 stays encoded instead of turning into a space.
    QTest::newRow("500, port and query")
        << "https://example.org:8443/rss?cat=a%20b" << 500 << "Internal Server Error"
        << "example.org:8443 answered 500 Internal Server Error for /rss?cat=a%20b";
    // An empty reason must not leave a double space before "for", and an empty path is shown as a
    // slash.
    QTest::newRow("no reason, no path") << "http://example.org" << 503 << ""
                                        << "example.org answered 503 for /";
}

void TestAnswer::headline()
{
    QFETCH(QString, address);
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(QString, headline);
    QCOMPARE(FailureHeadline(QUrl(address), AnswerStatus{code, reason}), headline);
}

void TestAnswer::headEnd_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("body"); // null: the head has not ended

    QTest::newRow("CRLF") << QByteArray("HTTP/1.1 200 OK\r\nA: b\r\n\r\n<p>x</p>\n\nmore")
                          << QByteArray("<p>x</p>\n\nmore");
    // The first empty line counts, whichever its style: looking for CR LF CR LF first would find
    // the one inside the body.
    QTest::newRow("LF") << QByteArray("HTTP/1.1 200 OK\nA: b\n\n<p>x</p>\r\n\r\n")
                        << QByteArray("<p>x</p>\r\n\r\n");
    // QByteArray("") is empty but not null, so this row expects an ended head. The end is 27, the
    // full size of the answer.
    QTest::newRow("empty body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << QByteArray("");
    QTest::newRow("head never ends") << QByteArray("HTTP/1.1 200 OK\r\nA: b") << QByteArray();
    QTest::newRow("cut inside the empty line")
        << QByteArray("HTTP/1.1 200 OK\r\nA: b\r\n\r") << QByteArray();
}

void TestAnswer::headEnd()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, body);
    const qsizetype end = HeaderBlockEnd(answer);
    // Null and empty byte arrays compare equal, so only isNull() can tell an unfinished head from
    // an empty body.
    QCOMPARE(end >= 0, !body.isNull());
    // A negative end means the head is still open, and sliced() must not be given a negative
    // position.
    if (end >= 0)
        QCOMPARE(answer.sliced(end), body);
}

// Needs no display: the guiless main creates only a core application.
QTEST_GUILESS_MAIN(TestAnswer)
#include "tst_answer.moc"
