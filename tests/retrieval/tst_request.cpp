// SPDX-License-Identifier: GPL-3.0-or-later
// The request text for every form an address takes, and what the reader reads from an
// answer's header: status, validators, where to go and how long to wait.

#include "retrieval/feedaddress.h"
#include "retrieval/request.h"

#include <QtTest>

namespace {

QString tail(const QString &host)
{
    return QStringLiteral("Host: ") + host + QStringLiteral("\r\nUser-Agent: Wirelark/") +
           QStringLiteral(WIRELARK_VERSION) +
           QStringLiteral(" (+https://corvanel.example/wirelark)\r\nAccept-Encoding: gzip\r\n");
}

const QString Accepts = QStringLiteral(" HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n");

const QDateTime Now(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);

} // namespace

Q_DECLARE_METATYPE(Validators)

namespace {

} // namespace

class TestRequest : public QObject
{
    Q_OBJECT

private slots:
    void request_data();
    void request();
    void endpoint_data();
    void endpoint();
    void head_data();
    void head();
    void retryAfter_data();
    void retryAfter();
};

void TestRequest::request_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<Validators>("validators");
    QTest::addColumn<QString>("line"); // the address in the request line
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("conditions");

    const Validators none;
    QTest::newRow("http") << "http://example.org/feed.xml" << none
                          << "http://example.org/feed.xml" << "example.org" << QString();
    QTest::newRow("no scheme") << "example.org/feed.xml" << none << "http://example.org/feed.xml"
                               << "example.org" << QString();
    QTest::newRow("no scheme, a port") << "example.org:8080/f" << none
                                       << "http://example.org:8080/f" << "example.org:8080"
                                       << QString();
    QTest::newRow("default port written out") << "http://example.org:80/f" << none
                                              << "http://example.org:80/f" << "example.org"
                                              << QString();
    QTest::newRow("https") << "https://example.org/f" << none << "https://example.org/f"
                           << "example.org" << QString();
    QTest::newRow("https on port 80") << "https://example.org:80/f" << none
                                      << "https://example.org:80/f" << "example.org:80"
                                      << QString();
    QTest::newRow("https on 443") << "HTTPS://Example.ORG:443/f" << none
                                  << "HTTPS://Example.ORG:443/f" << "example.org" << QString();
    QTest::newRow("IPv6 literal and port") << "http://[::1]:8080/f" << none
                                           << "http://[::1]:8080/f" << "[::1]:8080" << QString();
    QTest::newRow("IPv6 literal, no scheme") << "[::1]/f" << none << "http://[::1]/f" << "[::1]"
                                             << QString();
    QTest::newRow("international name") << "http://b\u00FCcher.example/f" << none
                                        << "http://b\u00FCcher.example/f"
                                        << "xn--bcher-kva.example" << QString();
    QTest::newRow("feed://") << "feed://example.org/rss" << none << "http://example.org/rss"
                             << "example.org" << QString();
    QTest::newRow("feed:https://") << "feed:https://example.org:8443/rss" << none
                                   << "https://example.org:8443/rss" << "example.org:8443"
                                   << QString();
    QTest::newRow("feed:http://") << "FEED:http://example.org/rss" << none
                                  << "http://example.org/rss" << "example.org" << QString();
    QTest::newRow("ETag") << "http://example.org/f" << Validators{"\"v1\"", {}}
                          << "http://example.org/f" << "example.org"
                          << "If-None-Match: \"v1\"\r\n";
    QTest::newRow("both validators")
        << "http://example.org/f" << Validators{"W/\"v2\"", "Wed, 16 Dec 2026 10:00:00 GMT"}
        << "http://example.org/f" << "example.org"
        << "If-None-Match: W/\"v2\"\r\nIf-Modified-Since: Wed, 16 Dec 2026 10:00:00 GMT\r\n";
    QTest::newRow("Last-Modified only") << "http://example.org/f"
                                        << Validators{{}, "Wed, 16 Dec 2026 10:00:00 GMT"}
                                        << "http://example.org/f" << "example.org"
                                        << "If-Modified-Since: Wed, 16 Dec 2026 10:00:00 GMT\r\n";
}

void TestRequest::request()
{
    QFETCH(QString, address);
    QFETCH(Validators, validators);
    QFETCH(QString, line);
    QFETCH(QString, host);
    QFETCH(QString, conditions);

    QCOMPARE(FeedRequest(address, validators),
             QStringLiteral("GET ") + line + Accepts + tail(host) + conditions + "\r\n");
}

void TestRequest::endpoint_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("hasPath");

    QTest::newRow("feed://") << "feed://example.org/rss" << "example.org" << 80 << false << true;
    QTest::newRow("feed:https://") << "feed:https://example.org/rss" << "example.org" << 443
                                   << true << true;
    QTest::newRow("feed:http:// with a port") << "feed:http://example.org:81/rss"
                                              << "example.org" << 81 << false << true;
    QTest::newRow("feed:// without a path") << "feed://example.org" << "example.org" << 80
                                            << false << false;
}

void TestRequest::endpoint()
{
    QFETCH(QString, address);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, secure);
    QFETCH(bool, hasPath);

    const FeedEndpoint end = EndpointOf(address);
    QVERIFY(end.supported);
    QCOMPARE(end.host, host);
    QCOMPARE(end.port, port);
    QCOMPARE(end.secure, secure);
    QCOMPARE(HasPath(address), hasPath);
}

void TestRequest::head_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<int>("status"); // 0 for none
    QTest::addColumn<QString>("etag");
    QTest::addColumn<QString>("lastModified");

    QTest::newRow("200 with both") << "HTTP/1.1 200 OK\r\nETag: \"abc\"\r\nlast-modified:  Wed, "
                                      "16 Dec 2026 10:00:00 GMT \r\n\r\n<rss>"
                                   << 200 << "\"abc\"" << "Wed, 16 Dec 2026 10:00:00 GMT";
    QTest::newRow("304, LF only") << "HTTP/1.0 304 Not Modified\nEtag: W/\"x\"\n\n" << 304
                                  << "W/\"x\"" << QString();
    QTest::newRow("validator in the body only") << "HTTP/1.1 200 OK\r\n\r\nETag: \"body\"\r\n"
                                                << 200 << QString() << QString();
    QTest::newRow("no status line") << "<rss>\nETag: \"x\"\n" << 0 << QString() << QString();
    QTest::newRow("status not a number") << "HTTP/1.1 OK\r\n\r\n" << 0 << QString() << QString();
}

void TestRequest::head()
{
    QFETCH(QString, head);
    QFETCH(int, status);
    QFETCH(QString, etag);
    QFETCH(QString, lastModified);

    QCOMPARE(StatusCode(head).value_or(0), status);
    const Validators found = ValidatorsOf(head);
    QCOMPARE(found.etag, etag);
    QCOMPARE(found.lastModified, lastModified);
}

void TestRequest::retryAfter_data()
{
    QTest::addColumn<QString>("value"); // empty: no Retry-After line
    QTest::addColumn<qint64>("seconds"); // -1 for none

    QTest::newRow("seconds") << "600" << qint64(600);
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("over a day") << "90000" << qint64(86400);
    QTest::newRow("more digits than fit") << "99999999999999999999999" << qint64(86400);
    QTest::newRow("HTTP date") << "Thu, 17 Dec 2026 12:10:00 GMT" << qint64(600);
    QTest::newRow("date in the past") << "Thu, 17 Dec 2026 11:00:00 GMT" << qint64(0);
    QTest::newRow("date next week") << "Thu, 24 Dec 2026 12:00:00 GMT" << qint64(86400);
    QTest::newRow("asctime date") << "Thu Dec 17 12:05:00 2026" << qint64(300);
    QTest::newRow("RFC 850 date") << "Thursday, 17-Dec-26 12:01:00 GMT" << qint64(60);
    QTest::newRow("negative") << "-5" << qint64(-1);
    QTest::newRow("words") << "soon" << qint64(-1);
    QTest::newRow("none") << QString() << qint64(-1);
}

void TestRequest::retryAfter()
{
    QFETCH(QString, value);
    QFETCH(qint64, seconds);

    QString head = QStringLiteral("HTTP/1.1 429 Too Many Requests\r\n");
    if (!value.isEmpty())
        head += QStringLiteral("Retry-After: ") + value + QStringLiteral("\r\n");
    head += QStringLiteral("\r\n");
    QCOMPARE(RetryAfterSeconds(head, Now).value_or(-1), seconds);
}

QTEST_APPLESS_MAIN(TestRequest)
#include "tst_request.moc"
