// SPDX-License-Identifier: GPL-3.0-or-later
// How an address is read, the request text for every form it takes, and what the reader
// reads from an answer's header lines: validators and how long to wait.

#include "retrieval/answer.h"
#include "retrieval/feedaddress.h"
#include "retrieval/request.h"

#include <QtTest>

namespace {

// Table-driven Qt tests of how a typed address becomes a FeedAddress, how FeedRequest turns that
// into bytes, and how an Answer gives back header fields and a waiting time. Qt Test runs each
// _data slot before the slot it is named after, which then fetches one row at a time, so column
// names and types must agree between the two. Expected requests are put together from Accepts,
// this host-dependent tail, the condition lines and a blank line, and compared byte for byte.
// Waiting times are measured from the fixed Now, so no result depends on the clock.
QByteArray tail(const QByteArray &host)
{
    return "Host: " + host + "\r\nUser-Agent: Wirelark/" WIRELARK_VERSION
                             " (+https://corvanel.example/wirelark)\r\nAccept-Encoding: gzip\r\n"
                             "Connection: close\r\n";
}

// Begins with the space after the target, so it finishes the request line before the first header
// lines. Both Accept lines and their order are part of the comparison.
const QByteArray Accepts = " HTTP/1.1\r\nAccept: */*\r\nAccept: text/html\r\n";

// The date rows of retryAfter_data are counted from this noon: 12:10:00 on the same day is 600
// seconds. Moving it means working those rows out again.
const QDateTime Now(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);

// An answer of these header lines after a status line.
Answer answerWith(const QByteArray &fields)
{
    Answer answer;
    // Each line in fields must bring its own CRLF, because the CRLF added here is the blank line
    // that ends the head.
    answer.head = "HTTP/1.1 429 Too Many Requests\r\n" + fields + "\r\n";
    return answer;
}

} // namespace

// Lets Validators be a test column, since QFETCH finds the value through Qt's meta-type system.
// The macro specializes a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Validators)

class TestRequest : public QObject
{
    Q_OBJECT

private slots:
    void address_data();
    void address();
    void request_data();
    void request();
    void fields_data();
    void fields();
    void retryAfter_data();
    void retryAfter();
};

void TestRequest::address_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host"); // empty: the address names none
    QTest::addColumn<int>("port");
    // Path and query as the server gets them, "/" when the address has no path.
    QTest::addColumn<QString>("target");
    // The port appears only when it is not the default of the scheme: 80 for http, 443 for https.
    QTest::addColumn<QString>("hostField");
    QTest::addColumn<bool>("fetchable");

    QTest::newRow("http") << "http://example.org/feed.xml" << "http" << "example.org" << 80
                          << "/feed.xml" << "example.org" << true;
    QTest::newRow("no scheme is http") << "example.org/feed.xml" << "http" << "example.org" << 80
                                       << "/feed.xml" << "example.org" << true;
    // Here the text before the first colon is a host, not a scheme, although "example.org:" could
    // be read as one.
    QTest::newRow("no scheme, a port") << "example.org:8080/f" << "http" << "example.org" << 8080
                                       << "/f" << "example.org:8080" << true;
    QTest::newRow("a host alone asks for its home page")
        << "podcast.example" << "http" << "podcast.example" << 80 << "/" << "podcast.example"
        << true;
    QTest::newRow("default port written out") << "http://example.org:80/f" << "http"
                                              << "example.org" << 80 << "/f" << "example.org"
                                              << true;
    QTest::newRow("https") << "https://example.org/f" << "https" << "example.org" << 443 << "/f"
                           << "example.org" << true;
    // Port 80 is the default for http only, so with https it must stay in the host field.
    QTest::newRow("https on port 80") << "https://example.org:80/f" << "https" << "example.org"
                                      << 80 << "/f" << "example.org:80" << true;
    // The host is lowered, while text() still has to return the capitals as typed.
    QTest::newRow("scheme and host in capitals, port 443")
        << "HTTPS://Example.ORG:443/f" << "https" << "example.org" << 443 << "/f"
        << "example.org" << true;
    // host() is the bare literal; the host field puts the brackets back, so that the colon before
    // 8080 cannot be taken for part of the address.
    QTest::newRow("IPv6 literal and port") << "http://[::1]:8080/f" << "http" << "::1" << 8080
                                           << "/f" << "[::1]:8080" << true;
    QTest::newRow("IPv6 literal, no scheme") << "[::1]/f" << "http" << "::1" << 80 << "/f"
                                             << "[::1]" << true;
    // Both host and host field carry the ASCII form of the name, while text() keeps the typed
    // letter.
    QTest::newRow("international name") << "http://b\u00FCcher.example/f" << "http"
                                        << "xn--bcher-kva.example" << 80 << "/f"
                                        << "xn--bcher-kva.example" << true;
    QTest::newRow("query kept, fragment not sent")
        << "http://example.org/list.php?id=3&x=y#latest" << "http" << "example.org" << 80
        << "/list.php?id=3&x=y" << "example.org" << true;
    // Spaces inside the address go as well as those at its ends: "my feed.xml" becomes
    // "myfeed.xml" and is not percent-encoded.
    QTest::newRow("spaces dropped") << " http://example.org/my feed.xml " << "http"
                                    << "example.org" << 80 << "/myfeed.xml" << "example.org"
                                    << true;
    QTest::newRow("feed://") << "feed://example.org/rss" << "http" << "example.org" << 80
                             << "/rss" << "example.org" << true;
    QTest::newRow("feed:// without a path") << "feed://example.org" << "http" << "example.org"
                                            << 80 << "/" << "example.org" << true;
    // Before a full address, "feed:" is only a prefix: the inner scheme and its port 8443 decide.
    QTest::newRow("feed:https://") << "feed:https://example.org:8443/rss" << "https"
                                   << "example.org" << 8443 << "/rss" << "example.org:8443"
                                   << true;
    QTest::newRow("feed:http://") << "FEED:http://example.org:81/rss" << "http" << "example.org"
                                  << 81 << "/rss" << "example.org:81" << true;
    // An unsupported scheme is still taken apart, with 80 as its port; only fetchable() tells it
    // from the others.
    QTest::newRow("another scheme") << "ftp://example.org/rss" << "ftp" << "example.org" << 80
                                    << "/rss" << "example.org" << false;
    // fetchable() speaks of the scheme alone and stays true without a host, so hasHost() has to be
    // asked separately.
    QTest::newRow("no host") << "http://" << "http" << QString() << 80 << "/" << QString()
                             << true;
    QTest::newRow("nothing") << QString() << "http" << QString() << 80 << "/" << QString()
                             << true;
}

// Every form an address is typed in is read into what its request needs.
void TestRequest::address()
{
    QFETCH(QString, typed);
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, target);
    QFETCH(QString, hostField);
    QFETCH(bool, fetchable);

    const FeedAddress address = FeedAddress::read(typed);
    // Apart from spaces, text() gives back what was typed, fragment and "feed:" included. The copy
    // is needed because remove() changes the string it is called on.
    QCOMPARE(address.text(), QString(typed).remove(u' '));
    QCOMPARE(address.scheme(), scheme);
    QCOMPARE(address.host(), host);
    QCOMPARE(address.hasHost(), !host.isEmpty());
    QCOMPARE(address.port(), port);
    // The scheme decides, not the port: https on port 80 is still secure.
    QCOMPARE(address.secure(), scheme == u"https");
    QCOMPARE(address.fetchable(), fetchable);
    QCOMPARE(address.target(), target);
    QCOMPARE(address.hostField(), hostField);
    // The rows "no host" and "nothing" stop here, as they have no place for a URL to name.
    if (address.hasHost()) {
        // The absolute form names the same place again, as a URL reads it.
        const QUrl url = address.url();
        QVERIFY2(url.isValid(), qPrintable(address.absolute()));
        QVERIFY(address.absolute().startsWith(scheme + QStringLiteral("://")));
        // As target holds no fragment, an absolute form that still ended in "#latest" would fail
        // here.
        QVERIFY(address.absolute().endsWith(target));
        QCOMPARE(url.host(), host);
        QCOMPARE(url.port(port), port);
    }
}

void TestRequest::request_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<Validators>("validators");
    QTest::addColumn<QByteArray>("target");   // the request line to the server itself
    QTest::addColumn<QByteArray>("absolute"); // the request line to a proxy
    QTest::addColumn<QByteArray>("host");
    // Complete header lines, each with its CRLF, or empty when the request is unconditional.
    QTest::addColumn<QByteArray>("conditions");

    // With neither validator set, the expected request has no condition line at all.
    const Validators none;
    QTest::newRow("http") << "http://example.org/feed.xml" << none << QByteArray("/feed.xml")
                          << QByteArray("http://example.org/feed.xml")
                          << QByteArray("example.org") << QByteArray();
    QTest::newRow("no scheme, a port") << "example.org:8080/f" << none << QByteArray("/f")
                                       << QByteArray("http://example.org:8080/f")
                                       << QByteArray("example.org:8080") << QByteArray();
    QTest::newRow("a host alone") << "example.org" << none << QByteArray("/")
                                  << QByteArray("http://example.org/")
                                  << QByteArray("example.org") << QByteArray();
    QTest::newRow("query, no fragment")
        << "http://example.org/list.php?id=3&x=y#latest" << none
        << QByteArray("/list.php?id=3&x=y") << QByteArray("http://example.org/list.php?id=3&x=y")
        << QByteArray("example.org") << QByteArray();
    // The two forms differ on purpose: the absolute one keeps the host's capitals and the written
    // ":443", while the Host line is lowered and drops the default port. The scheme is lowered in
    // both.
    QTest::newRow("https on 443") << "HTTPS://Example.ORG:443/f" << none << QByteArray("/f")
                                  << QByteArray("https://Example.ORG:443/f")
                                  << QByteArray("example.org") << QByteArray();
    QTest::newRow("IPv6 literal and port") << "http://[::1]:8080/f" << none << QByteArray("/f")
                                           << QByteArray("http://[::1]:8080/f")
                                           << QByteArray("[::1]:8080") << QByteArray();
    // To a proxy the name goes out as UTF-8, C3 BC for the one letter, while the Host line has the
    // ASCII form. The literal is split after \xBC because the "c" that follows would be read as
    // another hex digit.
    QTest::newRow("international name") << "http://b\u00FCcher.example/f" << none
                                        << QByteArray("/f")
                                        << QByteArray("http://b\xC3\xBC" "cher.example/f")
                                        << QByteArray("xn--bcher-kva.example") << QByteArray();
    QTest::newRow("feed:https://") << "feed:https://example.org:8443/rss" << none
                                   << QByteArray("/rss")
                                   << QByteArray("https://example.org:8443/rss")
                                   << QByteArray("example.org:8443") << QByteArray();
    // The tag is sent back exactly as it came, quotes included.
    QTest::newRow("ETag") << "http://example.org/f" << Validators{"\"v1\"", {}}
                          << QByteArray("/f") << QByteArray("http://example.org/f")
                          << QByteArray("example.org") << QByteArray("If-None-Match: \"v1\"\r\n");
    // A weak tag keeps its W/ prefix, and If-None-Match comes before If-Modified-Since.
    QTest::newRow("both validators")
        << "http://example.org/f" << Validators{"W/\"v2\"", "Wed, 16 Dec 2026 10:00:00 GMT"}
        << QByteArray("/f") << QByteArray("http://example.org/f") << QByteArray("example.org")
        << QByteArray(
               "If-None-Match: W/\"v2\"\r\nIf-Modified-Since: Wed, 16 Dec 2026 10:00:00 GMT\r\n");
    // An empty tag leaves its line out instead of sending an empty If-None-Match.
    QTest::newRow("Last-Modified only")
        << "http://example.org/f" << Validators{{}, "Wed, 16 Dec 2026 10:00:00 GMT"}
        << QByteArray("/f") << QByteArray("http://example.org/f") << QByteArray("example.org")
        << QByteArray("If-Modified-Since: Wed, 16 Dec 2026 10:00:00 GMT\r\n");
}

// HTTP/1.1, one request per connection: the path to the server, the whole address to a
// proxy, the same header lines either way.
void TestRequest::request()
{
    QFETCH(QString, address);
    QFETCH(Validators, validators);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, absolute);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, conditions);

    const FeedAddress read = FeedAddress::read(address);
    // The conditions follow the Connection line, and the last CRLF is the blank line that ends the
    // request.
    const QByteArray rest = Accepts + tail(host) + conditions + "\r\n";
    // Leaving the form out must give the same bytes as RequestForm::Origin, which the next line
    // asks for by name.
    QCOMPARE(FeedRequest(read, validators), "GET " + target + rest);
    QCOMPARE(FeedRequest(read, validators, RequestForm::Origin), "GET " + target + rest);
    QCOMPARE(FeedRequest(read, validators, RequestForm::Absolute), "GET " + absolute + rest);
}

void TestRequest::fields_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");

    // One space before the tag and two before the date, with one after it, must all be gone from
    // the values.
    QTest::newRow("both, any letter case, trimmed")
        << QByteArray("HTTP/1.1 200 OK\r\nETag: \"abc\"\r\nlast-modified:  Wed, 16 Dec 2026 "
                      "10:00:00 GMT \r\n\r\n")
        << QByteArray("<rss>") << QByteArray("\"abc\"")
        << QByteArray("Wed, 16 Dec 2026 10:00:00 GMT");
    QTest::newRow("304, LF only") << QByteArray("HTTP/1.0 304 Not Modified\nEtag: W/\"x\"\n\n")
                                  << QByteArray() << QByteArray("W/\"x\"") << QByteArray();
    // A repeated field gives its first value; the values are not joined.
    QTest::newRow("the first of two lines") << QByteArray("HTTP/1.1 200 OK\r\nETag: \"one\"\r\n"
                                                          "ETag: \"two\"\r\n\r\n")
                                            << QByteArray() << QByteArray("\"one\"")
                                            << QByteArray();
    // One name ends in "ETag" and the other begins with it, so matching by prefix or suffix would
    // wrongly find a tag here.
    QTest::newRow("a longer name is another field")
        << QByteArray("HTTP/1.1 200 OK\r\nX-ETag: \"x\"\r\nETag-Old: \"y\"\r\n\r\n")
        << QByteArray() << QByteArray() << QByteArray();
    // The first line of the head is skipped even when it has the shape of a field.
    QTest::newRow("the status line is no field")
        << QByteArray("ETag: \"status\"\r\n\r\n") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("validator in the body only")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << QByteArray("ETag: \"body\"\r\n")
        << QByteArray() << QByteArray();
    // With an empty head the body must not be searched in its place.
    QTest::newRow("no head") << QByteArray() << QByteArray("<rss>\nETag: \"x\"\n") << QByteArray()
                             << QByteArray();
}

// A field is read from the head alone, by its whole name in any letter case.
void TestRequest::fields()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);

    Answer answer;
    answer.head = head;
    answer.body = body;
    // The names are asked for in another letter case than the heads use. An empty column stands
    // for an absent field, so a row cannot expect a field that is present with an empty value.
    QCOMPARE(answer.field("etag").has_value(), !etag.isEmpty());
    QCOMPARE(answer.field("LAST-MODIFIED").has_value(), !lastModified.isEmpty());
    const Validators found = answer.validators();
    QCOMPARE(found.etag, etag);
    QCOMPARE(found.lastModified, lastModified);
    // One validator is enough for found to count as not empty.
    QCOMPARE(found.isEmpty(), etag.isEmpty() && lastModified.isEmpty());
}

void TestRequest::retryAfter_data()
{
    QTest::addColumn<QByteArray>("value"); // empty: no Retry-After line
    QTest::addColumn<qint64>("seconds");   // -1 for none

    QTest::newRow("seconds") << QByteArray("600") << qint64(600);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    // The wait is capped at one day, so 90000 becomes 86400.
    QTest::newRow("over a day") << QByteArray("90000") << qint64(86400);
    // The number is too large for a 64-bit integer but is still all digits, so it counts as the
    // cap and not as unreadable.
    QTest::newRow("more digits than fit") << QByteArray("99999999999999999999999")
                                          << qint64(86400);
    QTest::newRow("HTTP date") << QByteArray("Thu, 17 Dec 2026 12:10:00 GMT") << qint64(600);
    // An hour ago means no wait left: 0, neither -3600 nor "none".
    QTest::newRow("date in the past") << QByteArray("Thu, 17 Dec 2026 11:00:00 GMT") << qint64(0);
    // Seven days are 604800 seconds, so the cap holds for dates too.
    QTest::newRow("date next week") << QByteArray("Thu, 24 Dec 2026 12:00:00 GMT")
                                    << qint64(86400);
    // This form names no time zone and is read as GMT: 12:05 is 300 seconds after Now.
    QTest::newRow("asctime date") << QByteArray("Thu Dec 17 12:05:00 2026") << qint64(300);
    // The two-digit year 26 has to be read as 2026 to give 60 seconds.
    QTest::newRow("RFC 850 date") << QByteArray("Thursday, 17-Dec-26 12:01:00 GMT") << qint64(60);
    // A minus sign makes the value unreadable, which gives no wait at all instead of 0.
    QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
    QTest::newRow("words") << QByteArray("soon") << qint64(-1);
    QTest::newRow("none") << QByteArray() << qint64(-1);
}

void TestRequest::retryAfter()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, seconds);

    // An empty value leaves the whole line out, so "none" tests a missing field and not an empty
    // one.
    const Answer answer = answerWith(value.isEmpty() ? QByteArray()
                                                     : "Retry-After: " + value + "\r\n");
    // -1 stands for no value, which keeps "none" apart from the row "zero", where the answer is a
    // real 0.
    QCOMPARE(answer.retryAfterSeconds(Now).value_or(-1), seconds);
}

// No application object is made, as nothing tested here needs an event loop. The moc file is
// included because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestRequest)
#include "tst_request.moc"
