// SPDX-License-Identifier: GPL-3.0-or-later
// What validators and compression save on the 730-episode podcast: the bytes a day of polls
// every five minutes, and the time from GO to the list from a server sending 1 MB a second.

#include "core/settings.h"
#include "core/tcpclient.h"
#include "parsedocuments.h"
#include "readerprocess.h"
#include "retrieval/answer.h"
#include "retrieval/feedaddress.h"
#include "retrieval/networkclient.h"
#include "retrieval/request.h"
#include "session/readersession.h"
#include "stats.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>
#include <zlib.h>

namespace {

// Last byte of the loopback address FeedHost listens on, here 127.0.0.89.
constexpr int ServerHostByte = 89;
// 24 * 60 / 5 = 288 polls, run back to back with no wait between them.
constexpr int PollsPerDay = 24 * 60 / 5;
// The list must reach exactly this count for a timed fetch to end; any other final count runs into
// FetchTimeoutMs.
constexpr int PodcastEntries = 500;
constexpr int DefaultRuns = 3;
constexpr int FetchTimeoutMs = 60000;
constexpr int ThrottleSliceMs = 50;
// Both aims are ratios, old cost over new cost, and both decide the exit code.
constexpr double PollAim = 100;
constexpr double GzipAim = 4;

// Today's request, before it named the host, the reader or compression.
QByteArray oldRequest(const QString &address)
{
    // It carries neither If-None-Match nor Accept-Encoding, so answerTo gives it the full plain
    // body whatever the host's switches say.
    return "GET " + address.toLatin1() + " HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n\r\n";
}

QByteArray gzipped(const QByteArray &input)
{
    // Compresses in a single deflate call. Adding 16 to MAX_WBITS makes zlib write a gzip header
    // and trailer instead of its own format, to match the Content-Encoding sent.
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream, so it follows deflateInit2. Its upper bound gives
    // Z_FINISH room to finish in one call, with no loop for more output.
    QByteArray out(qsizetype(deflateBound(&z, uLong(input.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    z.avail_in = uInt(input.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // avail_out is now the unused room at the end, so this cuts the buffer down to the bytes
    // written.
    out.truncate(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}

// A feed host on loopback as the common ones behave: an ETag and 304 when it matches, gzip
// when asked for, and optionally no faster than a given rate.
class FeedHost : public QObject
{
public:
    // The body is compressed once here, so no timed fetch includes the cost of compressing it.
    FeedHost(int hostByte, const QByteArray &body)
        : host(QStringLiteral("127.0.0.%1").arg(hostByte)), body(body), compressed(gzipped(body))
    {
        // address() names no port, so the host must listen on the HTTP default, 80. Binding it can
        // need privileges; callers check isListening() before the first fetch.
        server.listen(QHostAddress(host), 80);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                take(socket);
        });
    }
    bool isListening() const { return server.isListening(); }
    QString address() const
    {
        return QStringLiteral("http://") + host + QStringLiteral("/feed.xml");
    }
    qsizetype compressedSize() const { return compressed.size(); }

    // These three are read afresh for each answer, so main can change them between fetches on the
    // same host.
    bool sendValidators = true;
    bool compress = true;
    int bytesPerSecond = 0; // 0: as fast as loopback goes

private:
    void take(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request may arrive in several pieces; they gather here per socket until the blank
            // line that ends the head.
            QByteArray &head = heads[socket];
            head += socket->readAll();
            if (!head.contains("\r\n\r\n"))
                return;
            // head refers into heads, so the answer must be built before the entry is removed.
            const QByteArray answer = answerTo(head);
            heads.remove(socket);
            send(socket, answer);
        });
    }

    QByteArray answerTo(const QByteArray &request) const
    {
        const QByteArray etag = "\"podcast-730\"";
        // The whole header line must match, line breaks included. The 304 has no body and is 50
        // bytes long, which is all such a poll costs.
        if (sendValidators && request.contains("\r\nIf-None-Match: " + etag + "\r\n"))
            return "HTTP/1.1 304 Not Modified\r\nETag: " + etag + "\r\n\r\n";
        const bool gzip = compress && request.contains("\r\nAccept-Encoding: gzip\r\n");
        const QByteArray &payload = gzip ? compressed : body;
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n"
                          "Content-Length: " +
                          QByteArray::number(payload.size()) + "\r\n";
        if (gzip)
            head += "Content-Encoding: gzip\r\n";
        if (sendValidators)
            head += "ETag: " + etag + "\r\n";
        return head + "\r\n" + payload;
    }

    void send(QTcpSocket *socket, const QByteArray &answer)
    {
        // disconnectFromHost lets the queued bytes go out before it closes. The close is what
        // tells exchange that the answer is complete.
        if (bytesPerSecond <= 0) {
            socket->write(answer);
            socket->disconnectFromHost();
            return;
        }
        // At 1048576 bytes a second a slice is 1048576 * 50 / 1000 = 52428 bytes. The rate must be
        // at least 20, or the slice rounds down to nothing and the answer never advances.
        const qsizetype slice = qsizetype(bytesPerSecond) * ThrottleSliceMs / 1000;
        auto *timer = new QTimer(socket);
        // The offset is shared because the lambda's own captures are constant and it must last
        // from one tick to the next. The timer belongs to the socket and goes with it.
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, answer, slice, sent] {
            // mid() shortens the last slice to what is left. The first slice goes out one tick
            // after the request, not at once.
            socket->write(answer.mid(*sent, slice));
            *sent += slice;
            if (*sent >= answer.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(ThrottleSliceMs);
    }

    QString host;
    QByteArray body;
    QByteArray compressed;
    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> heads;
};

// One exchange with the real client; the bytes that came over the wire, and the answer's
// head. -1 when it did not end.
qint64 exchange(const FeedAddress &address, const QByteArray &request, QByteArray *head)
{
    NetworkClient client;
    qint64 bytes = 0;
    QByteArray start;
    bool over = false;
    const auto take = [&] {
        const QByteArray piece = client.readAll();
        bytes += piece.size();
        // Only the start is kept, for the head: a piece is added while under 4096 bytes are held,
        // so it stays below 8192. The byte count still covers everything.
        if (start.size() < 4096)
            start += piece.left(4096);
    };
    QObject::connect(&client, &TcpClient::connected, &client, [&] { client.write(request); });
    QObject::connect(&client, &TcpClient::readyRead, &client, take);
    QObject::connect(&client, &TcpClient::disconnected, &client, [&] {
        // Drains what is still unread before the wait ends, or the last bytes would go uncounted.
        take();
        over = true;
    });
    // An error ends the wait too, and the bytes so far are returned; only a timeout gives -1.
    QObject::connect(&client, &TcpClient::errorOccurred, &client, [&] { over = true; });
    client.connectToHost(address.host(), quint16(address.port()), address.secure());
    if (!WaitFor([&] { return over; }, FetchTimeoutMs))
        return -1;
    const qsizetype end = start.indexOf("\r\n\r\n");
    *head = end < 0 ? start : start.first(end + 4);
    return bytes;
}

// Bytes received in a day of polls: the first answer in full, then one poll every five
// minutes, each with the validators of the last full answer when asked to send them.
qint64 bytesPerDay(FeedHost &host, bool newRequest)
{
    const FeedAddress address = FeedAddress::read(host.address());
    qint64 total = 0;
    Validators validators;
    for (int poll = 0; poll < PollsPerDay; ++poll) {
        Answer answer;
        const QByteArray request =
            newRequest ? FeedRequest(address, validators) : oldRequest(host.address());
        const qint64 bytes = exchange(address, request, &answer.head);
        if (bytes < 0)
            return -1;
        total += bytes;
        const std::optional<AnswerStatus> status = ReadStatusLine(answer.head);
        // A 304 leaves the validators alone, so every later poll repeats those of the last 200.
        // The first poll has none to send.
        if (status && status->code == 200)
            validators = answer.validators();
    }
    return total;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must be set before QApplication is built, which picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to one run.
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultRuns;

    const QByteArray body = ParseDocuments().constFirst().make().toUtf8();
    FeedHost host(ServerHostByte, body);
    if (!host.isListening()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.%d:80\n", ServerHostByte);
        return 1;
    }

    // A day of polls.
    host.sendValidators = false;
    // The three days add one saving at a time: the old request, then gzip, then gzip with
    // validators.
    host.compress = false;
    const qint64 today = bytesPerDay(host, false);
    host.compress = true;
    const qint64 gzipOnly = bytesPerDay(host, true);
    host.sendValidators = true;
    const qint64 withValidators = bytesPerDay(host, true);
    if (today < 0 || gzipOnly < 0 || withValidators < 0) {
        std::fprintf(stderr, "a poll did not complete\n");
        return 1;
    }
    std::printf("Bytes received in a day of polls every five minutes (%d polls), podcast of "
                "730 episodes, %lld bytes (%lld gzipped)\n\n",
                PollsPerDay, qint64(body.size()), qint64(host.compressedSize()));
    std::printf("| %-44s | %13s |\n", "", "bytes a day");
    std::printf("|----------------------------------------------|--------------:|\n");
    std::printf("| %-44s | %13lld |\n", "today's request", today);
    std::printf("| %-44s | %13lld |\n", "new request, server without validators", gzipOnly);
    std::printf("| %-44s | %13lld |\n", "new request, server with ETag (304)", withValidators);
    // The old day is 288 full bodies; the new one is a single gzipped body and 287 answers of 50
    // bytes, 14350 bytes in all.
    const double pollGain = double(today) / double(withValidators);
    std::printf("\n%.0f times fewer bytes (aim: at least %.0f)\n\n", pollGain, PollAim);

    // GO to the list at 1 MB a second.
    QTemporaryDir workDir;
    // Relative paths now resolve inside the temporary directory. It is declared before the session
    // and window, so it is removed after they are gone.
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path()))
        return 1;
    const Platform platform = QuietDesktop();
    ReaderSession session(Settings{}, platform);
    // Nothing is followed: its store is never opened.
    Following following(Settings{}, platform);
    MainWindow window(session, following, platform);
    window.show();
    auto *address = window.findChild<QLineEdit *>(QStringLiteral("addressBox"));
    auto *go = window.findChild<QPushButton *>(QStringLiteral("goButton"));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("itemList"));
    host.bytesPerSecond = 1024 * 1024;
    host.sendValidators = false; // every GO fetches the whole feed
    const auto fetch = [&]() -> double {
        // Without this the entries of the previous run would already satisfy the count below.
        list->clear();
        address->setText(host.address());
        QElapsedTimer clock;
        clock.start();
        go->click();
        if (!WaitFor([&] { return list->count() == PodcastEntries && go->isEnabled(); },
                     FetchTimeoutMs))
            return -1;
        return double(clock.nsecsElapsed()) / 1e6;
    };
    QList<double> plainTimes;
    QList<double> gzipTimes;
    // Plain and gzip alternate within each run, so a slow spell of the machine falls on both.
    for (int i = 0; i < runs; ++i) {
        host.compress = false;
        plainTimes << fetch();
        host.compress = true;
        gzipTimes << fetch();
        // A timed-out fetch is -1, which must not reach the medians.
        if (plainTimes.last() < 0 || gzipTimes.last() < 0) {
            std::fprintf(stderr, "a fetch did not complete\n");
            return 1;
        }
    }
    std::printf("Time from GO to the list, server sending 1 MB/s (ms, %d runs)\n\n", runs);
    std::printf("| %-10s | %9s | %8s | %8s | %8s |\n", "", "bytes", "median", "min", "max");
    std::printf("|------------|----------:|---------:|---------:|---------:|\n");
    const Spread plain = SpreadOf(plainTimes);
    const Spread gzip = SpreadOf(gzipTimes);
    std::printf("| %-10s | %9lld | %8.0f | %8.0f | %8.0f |\n", "plain", qint64(body.size()),
                plain.median, plain.min, plain.max);
    std::printf("| %-10s | %9lld | %8.0f | %8.0f | %8.0f |\n", "gzip",
                qint64(host.compressedSize()), gzip.median, gzip.min, gzip.max);
    // Medians of 800 and 160 ms, for example, give 5.0 and meet the aim of 4.
    const double gzipGain = plain.median / gzip.median;
    std::printf("\n%.1f times faster with gzip (aim: at least %.0f)\n\n", gzipGain, GzipAim);
    // 0 means both aims were met and 2 that one was missed; 1 is kept for runs that could not
    // measure.
    return pollGain >= PollAim && gzipGain >= GzipAim ? 0 : 2;
}
