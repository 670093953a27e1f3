// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/feedexchange.h"

#include "core/tcpclient.h"
#include "core/textops.h"
#include "parsing/responsedecoder.h"
#include "retrieval/request.h"

namespace {

constexpr int MostMovesInARow = 5;
// An answer's head past this is no answer a feed reader can use.
constexpr qsizetype LongestHead = qsizetype(64) * 1024;

bool isMove(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

FetchFailure::Kind kindOf(ConnectionFailure::Kind kind)
{
    switch (kind) {
    case ConnectionFailure::Kind::Unreachable:
        return FetchFailure::Kind::Unreachable;
    case ConnectionFailure::Kind::Refused:
        return FetchFailure::Kind::Refused;
    case ConnectionFailure::Kind::TimedOut:
        return FetchFailure::Kind::TimedOut;
    case ConnectionFailure::Kind::Tls:
        return FetchFailure::Kind::Tls;
    case ConnectionFailure::Kind::Proxy:
        return FetchFailure::Kind::Proxy;
    case ConnectionFailure::Kind::Closed:
        return FetchFailure::Kind::CutShort;
    }
    return FetchFailure::Kind::Unreachable;
}

std::unique_ptr<Inflater> inflaterFor(const Answer &answer, qsizetype limit)
{
    const QByteArray coding = answer.field("Content-Encoding").value_or(QByteArray()).toLower();
    if (coding == "gzip" || coding == "x-gzip" || coding == "deflate")
        return std::make_unique<Inflater>(limit);
    return nullptr;
}

} // namespace

FeedExchange::FeedExchange(const FeedAddress &address, ClientMaker makeClient, QObject *parent)
    : QObject(parent), first(address), makeClient(std::move(makeClient))
{
    deadline.setSingleShot(true);
    // A server can keep every read busy with a byte at a time, so the client's idle time-out
    // never comes; this bounds the whole.
    connect(&deadline, &QTimer::timeout, this, [this] {
        fail(FetchFailure::Kind::TimedOut,
             QStringLiteral("%1 is sending too slowly").arg(current.host()));
    });
}

FeedExchange::~FeedExchange()
{
    dropClient();
}

void FeedExchange::start()
{
    if (!first.fetchable()) {
        fail(FetchFailure::Kind::Unsupported,
             QStringLiteral("Cannot fetch %1: only http and https addresses are read")
                 .arg(first.text()));
        return;
    }
    if (deadlineMs > 0)
        deadline.start(deadlineMs);
    ask(first);
}

void FeedExchange::abort()
{
    over = true;
    deadline.stop();
    dropClient();
}

void FeedExchange::dropClient()
{
    if (!client)
        return;
    client->disconnect(this);
    client->abort();
    client->deleteLater();
    client = nullptr;
}

void FeedExchange::ask(const FeedAddress &address)
{
    dropClient();
    current = address;
    visited << address.absolute();
    receivedAny = false;
    headBytes.clear();
    headDone = false;
    answer = Answer{};
    answer.address = address;
    framing = Framing::Close;
    bodyLeft = 0;
    received = 0;
    chunks = ChunkedBody{};
    inflater.reset();
    finishing = false;
    refusedMove = false;
    const Answer *known = answers ? answers->find(address) : nullptr;
    sentValidators = known ? known->validators() : Validators{};

    client = makeClient(this);
    connect(client, &TcpClient::connected, this, &FeedExchange::onConnected);
    connect(client, &TcpClient::readyRead, this, &FeedExchange::onReadyRead);
    connect(client, &TcpClient::disconnected, this, &FeedExchange::onDisconnected);
    connect(client, &TcpClient::errorOccurred, this, &FeedExchange::onError);
    client->connectToHost(address.host(), quint16(address.port()), address.secure());
}

void FeedExchange::onConnected()
{
    const RequestForm form =
        client->forwardsThroughProxy() ? RequestForm::Absolute : RequestForm::Origin;
    client->write(FeedRequest(current, sentValidators, form));
    emit requestSent(current);
}

void FeedExchange::onReadyRead()
{
    // While the inflater is behind, what comes waits in the client, whose buffer is bounded,
    // and the connection's own flow control holds the server back: a stream that inflates
    // only a few times over would otherwise pile up here as fast as the network brings it.
    if (headDone && inflater && inflater->busy())
        return;
    takeWaiting();
}

void FeedExchange::takeWaiting()
{
    const QByteArray bytes = client->readAll();
    if (bytes.isEmpty())
        return;
    receivedAny = true;
    if (headDone) {
        takeBody(bytes);
        return;
    }
    headBytes += bytes;
    // A server that sends no head at all (the oldest HTTP) sends the document alone.
    if (headBytes.size() >= 5 && !headBytes.startsWith("HTTP/")) {
        headDone = true;
        takeBody(std::exchange(headBytes, QByteArray()));
        return;
    }
    // 1xx answers come before the real one; each is dropped whole. A head past the bound is
    // refused below even when its end came with it.
    for (qsizetype end = HeaderBlockEnd(headBytes);
         end >= 0 && end <= LongestHead && !headDone && !over; end = HeaderBlockEnd(headBytes)) {
        QByteArray head = headBytes.first(end);
        headBytes.remove(0, end);
        readHead(std::move(head));
    }
    if (over || !client)
        return;
    if (headDone) {
        if (!headBytes.isEmpty())
            takeBody(std::exchange(headBytes, QByteArray()));
        return;
    }
    if (headBytes.size() > LongestHead) {
        fail(FetchFailure::Kind::HeadTooLarge,
             QStringLiteral("%1 sent a header larger than 64 KB").arg(current.host()));
    }
}

void FeedExchange::readHead(QByteArray head)
{
    const std::optional<AnswerStatus> status = ReadStatusLine(head);
    if (!status) {
        // No status line: what came is the document itself.
        headDone = true;
        headBytes.prepend(head);
        return;
    }
    if (status->code < 200)
        return;
    headDone = true;
    answer.status = *status;
    answer.head = std::move(head);

    if (answer.status.code == 304 && !sentValidators.isEmpty() && answers) {
        if (const Answer *known = answers->find(current)) {
            Answer again = *known;
            again.notModified = true;
            answer = std::move(again);
            succeed();
            return;
        }
    }
    if (moveOn())
        return;

    if (answer.status.code == 204 || answer.status.code == 304) {
        framing = Framing::None;
    } else if (answer.field("Transfer-Encoding")
                   .value_or(QByteArray())
                   .toLower()
                   .contains("chunked")) {
        framing = Framing::Chunked;
    } else if (const std::optional<QByteArray> length = answer.field("Content-Length")) {
        bool ok = false;
        bodyLeft = length->toLongLong(&ok);
        framing = ok && bodyLeft >= 0 ? Framing::Length : Framing::Close;
    }
    inflater = inflaterFor(answer, bodyLimit);
    if (framing == Framing::None || (framing == Framing::Length && bodyLeft == 0))
        succeed();
}

bool FeedExchange::moveOn()
{
    if (!followMoves || !isMove(answer.status.code))
        return false;
    const QByteArray location = answer.field("Location").value_or(QByteArray());
    if (location.isEmpty())
        return false;
    const QUrl to = current.url().resolved(QUrl(QString::fromUtf8(location)));
    const QString scheme = to.scheme();
    // A move elsewhere than the web is the answer itself.
    if (!to.isValid() || to.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return false;
    const FeedAddress target = FeedAddress::read(to.toString(QUrl::FullyEncoded));
    if (visited.size() > MostMovesInARow || visited.contains(target.absolute())) {
        refusedMove = true;
        return false;
    }
    emit moved(target, answer.status.code);
    if (!over)
        ask(target);
    return true;
}

void FeedExchange::takeBody(QByteArrayView bytes)
{
    // The body's bytes pass on as views until they reach the body: an answer can be tens of
    // megabytes.
    switch (framing) {
    case Framing::Chunked:
        while (!bytes.isEmpty() && !over && !finishing)
            keep(chunks.take(bytes));
        break;
    case Framing::Length: {
        const QByteArrayView part =
            bytes.first(qsizetype(std::min<qint64>(bodyLeft, bytes.size())));
        keep(part); // sizes the body by what is left, this part included
        bodyLeft -= part.size();
        break;
    }
    case Framing::Close:
        keep(bytes);
        break;
    case Framing::None:
        return;
    }
    if (over || finishing)
        return;
    const bool whole = (framing == Framing::Chunked && (chunks.complete() || chunks.broken())) ||
                       (framing == Framing::Length && bodyLeft == 0);
    if (whole) {
        answer.cutShort = chunks.broken();
        succeed();
    }
}

void FeedExchange::keep(QByteArrayView bytes)
{
    if (bytes.isEmpty() || over || finishing)
        return;
    if (answer.body.capacity() == 0) {
        // Held once, in its final place: growing it would copy it, and hold it twice for a
        // moment at the end. Without a length to trust, the room is the bound's: pages never
        // written take no memory. One byte more is the inflater's look past the bound.
        const bool sized = framing == Framing::Length && !inflater && bodyLeft <= bodyLimit;
        answer.body.reserve(sized ? qsizetype(bodyLeft) : bodyLimit + 1);
    }
    const bool past = bytes.size() > bodyLimit - received;
    if (past)
        bytes = bytes.first(bodyLimit - received);
    received += bytes.size();
    if (inflater) {
        inflater->inflate(bytes, answer.body);
        if (inflater->busy())
            inflateLater();
    } else {
        answer.body += bytes;
    }
    if (past || (inflater && inflater->pastLimit())) {
        // What came is the answer; the rest is not read.
        answer.cutAtLimit = true;
        succeed();
    }
}

void FeedExchange::inflateLater()
{
    if (std::exchange(inflating, true))
        return;
    QTimer::singleShot(0, this, &FeedExchange::inflateMore);
}

void FeedExchange::inflateMore()
{
    inflating = false;
    if (over || !inflater)
        return;
    inflater->resume(answer.body);
    if (inflater->pastLimit()) {
        answer.cutAtLimit = true;
        succeed();
    } else if (inflater->busy()) {
        inflateLater();
    } else if (finishing) {
        succeed();
    } else if (client) {
        onReadyRead(); // what waited meanwhile
    }
}

void FeedExchange::onDisconnected()
{
    // What the peer sent before it closed is read first; a move it held has started a
    // request of its own, which this close does not end.
    const TcpClient *closing = client;
    if (client)
        takeWaiting();
    if (!over && client == closing)
        endEarly();
}

void FeedExchange::onError()
{
    const ConnectionFailure why = client->failure();
    // Silence after the head: what came is the answer.
    if (why.kind == ConnectionFailure::Kind::TimedOut && headDone) {
        onDisconnected();
        return;
    }
    if (why.kind == ConnectionFailure::Kind::Closed && receivedAny) {
        onDisconnected();
        return;
    }
    fail(kindOf(why.kind), why.text);
}

void FeedExchange::endEarly()
{
    if (!headDone && !headBytes.isEmpty() && !headBytes.startsWith("HTTP/")) {
        // Fewer than five bytes and no head: a tiny document.
        headDone = true;
        takeBody(std::exchange(headBytes, QByteArray()));
        if (over)
            return;
    }
    if (!headDone) {
        fail(
            FetchFailure::Kind::CutShort,
            receivedAny
                ? QStringLiteral("%1 closed the connection in the middle of its answer")
                      .arg(current.host())
                : QStringLiteral("%1 closed the connection without answering").arg(current.host()));
        return;
    }
    answer.cutShort = framing != Framing::Close;
    succeed();
}

void FeedExchange::succeed()
{
    if (over)
        return;
    if (inflater && inflater->busy()) {
        // All has come, and the rest is inflated a step of the event loop at a time.
        finishing = true;
        dropClient();
        inflateLater();
        return;
    }
    if (inflater) {
        inflater->finish(answer.body);
        if (!inflater->passedThrough() && !inflater->complete() && !answer.cutAtLimit)
            answer.cutShort = true;
    }
    if (refusedMove) {
        ResponseDecoder decoder;
        const QString page = decoder.decodeAnswer(answer.head, answer.body);
        fail(FetchFailure::Kind::TooManyMoves, FailureHeadline(current.url(), answer.status), page);
        return;
    }
    over = true;
    deadline.stop();
    dropClient();
    if (answers && answer.status.code == 200 && !answer.notModified)
        answers->remember(answer);
    // Handed on, not kept: a large body is then held only where it is read.
    emit finished(std::exchange(answer, Answer{}));
}

void FeedExchange::fail(FetchFailure::Kind kind, const QString &headline, const QString &page)
{
    if (over)
        return;
    over = true;
    deadline.stop();
    dropClient();
    emit failed(FetchFailure{kind, headline, page});
}
