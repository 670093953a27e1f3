// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "peakmemory.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <optional>

// What a hostile server sends on each connection, once the request's empty line came: the
// head as it is, then a body of start, unit × repeats and end, compressed as it goes when
// asked. Nothing is held whole: a 200 MB body or a 10 GB bomb is made piece by piece as the
// socket drains.
struct HostileAnswer
{
    enum class Coding
    {
        None,
        Gzip,
        Deflate // with the zlib wrapper, as most servers send it
    };

    QByteArray head;
    QByteArray bodyStart;
    QByteArray unit;
    qint64 repeats = 0; // -1: the unit without end
    QByteArray bodyEnd;
    Coding coding = Coding::None;
    // One byte every dripMs, head and body alike; 0 sends as fast as the reader reads.
    int dripMs = 0;
    // Accepts and never sends a byte.
    bool silent = false;
    // Closes once all is sent; otherwise the connection stays open. Over TLS the close
    // alert goes out either way, and without this the TCP connection under it stays open.
    bool close = true;

    // The bytes of the uncompressed body; -1 for one without end.
    qint64 bodySize() const
    {
        return repeats < 0 ? -1 : bodyStart.size() + unit.size() * repeats + bodyEnd.size();
    }
};

// The answers of the hostile cases, as misbehaving servers and feeds send them.
namespace Hostile {
// A 200 answer whose header lines never end.
HostileAnswer EndlessHead();
// A feed of items without end, announced as 200 MB by Content-Length.
HostileAnswer HugeBody();
// 50 MB of letters in one line, no tag, no line break.
HostileAnswer LongLine();
// A feed of one item, then 10 GB of spaces, compressed to about 10 MB.
HostileAnswer Bomb(HostileAnswer::Coding coding);
// One item whose title is 5 MB of words.
HostileAnswer LongTitle();
// One item whose title is a 400 KB word.
HostileAnswer LongWord();
// One item whose description is 10 MB of "&amp;".
HostileAnswer Ampersands();
// One item with a 20 MB description, HTML or plain.
HostileAnswer LongDescription(bool html);
// One item whose description nests tables 30 deep.
HostileAnswer NestedTables();
// 503 with Retry-After: a day.
HostileAnswer Unavailable();
// A small feed, one byte a second.
HostileAnswer Drip();
// Accepts and never answers.
HostileAnswer Silent();
// A small feed without a length, then the TLS close alert on a TCP connection left open.
HostileAnswer CloseAlertOnly();
// A small well-formed feed of three items, "<title> 1" to "<title> 3", its channel titled
// title; closes.
HostileAnswer Feed(const QByteArray &title);
} // namespace Hostile

class HostileWorker;

// A web server on 127.0.0.N, port 80, or 443 over TLS, in a thread of its own, so a reader
// that stalls its thread does not stall the server, and a server that streams does not stall
// the reader's. Each connection gets what answerFor gives for its request (called in the
// server's thread).
class HostileServer
{
public:
    using Script = std::function<HostileAnswer(const QByteArray &request)>;

    HostileServer(int hostByte, Script answerFor,
                  const std::optional<QSslConfiguration> &tls = std::nullopt);
    ~HostileServer();
    HostileServer(const HostileServer &) = delete;
    HostileServer &operator=(const HostileServer &) = delete;

    bool isListening() const { return listening; }
    // "http://127.0.0.N/path", or https.
    QString address(const QString &path) const;

    // Figures of what the server did so far, read from any thread.
    int requests() const { return counts.requests; }
    qint64 bytesSent() const { return counts.bytesSent; }

    struct Counts
    {
        std::atomic<int> requests{0};
        std::atomic<qint64> bytesSent{0};
    };

private:
    QString host;
    bool secure;
    bool listening = false;
    Counts counts;
    QThread thread;
    HostileWorker *worker;
};

// The longest time the calling thread's event loop went without running a 5 ms timer: how
// long the window could not answer. Read from any thread, so that a watcher can tell even
// while the loop is stalled.
class LoopHeartbeat
{
public:
    LoopHeartbeat();
    qint64 longestGapMs() const;

private:
    QTimer timer;
    QElapsedTimer clock;
    std::atomic<qint64> last{0};
    std::atomic<qint64> longest{0};
};

