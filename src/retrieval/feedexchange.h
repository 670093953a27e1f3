// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "retrieval/answer.h"
#include "retrieval/chunkedbody.h"
#include "retrieval/feedaddress.h"
#include "retrieval/inflater.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class TcpClient;

// Makes the connection of one request; tests pass stand-ins.
using ClientMaker = std::function<TcpClient *(QObject *parent)>;

// The last full answer, kept so that the next request for its address can send its
// validators and a 304 can be read as it.
class AnswerMemory
{
public:
    void remember(const Answer &answer) { last = answer; }
    // The answer last remembered for that address; null when it is another one's.
    const Answer *find(const FeedAddress &address) const
    {
        return last && last->address == address ? &*last : nullptr;
    }

private:
    std::optional<Answer> last;
};

// One request for one address, from the connection to the answer's last byte: the request,
// up to five moves (never back to an address already asked), TLS, the proxy, the client's
// time-outs, chunks and compression, validators and the 304. It ends with exactly one of
// finished() and failed(), unless aborted; nothing of it is shared with another exchange, so
// many can run at once. Waiting is the event loop's: no call blocks.
class FeedExchange : public QObject
{
    Q_OBJECT

public:
    FeedExchange(const FeedAddress &address, ClientMaker makeClient, QObject *parent = nullptr);
    ~FeedExchange() override;

    // Where validators come from and full answers go; none by default.
    void setMemory(AnswerMemory *memory) { answers = memory; }
    // A move is followed unless this is off; then it is the answer.
    void setFollowMoves(bool follow) { followMoves = follow; }
    void start();
    // Ends the exchange at once; no signal follows.
    void abort();

    const FeedAddress &requested() const { return first; }

signals:
    // A connection opened and its request went out (once per move).
    void requestSent(const FeedAddress &address);
    // The answer moved the request to another address, which is asked next.
    void moved(const FeedAddress &to);
    void finished(const Answer &answer);
    void failed(const FetchFailure &failure);

private:
    enum class Framing
    {
        Close,
        Length,
        Chunked,
        None
    };

    void ask(const FeedAddress &address);
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onError();
    // The head has come whole: what it says about the body, a move or a 304.
    void readHead(QByteArray head);
    void takeBody(QByteArrayView bytes);
    // The connection ended (or went silent) where no more will come.
    void endEarly();
    void succeed();
    void fail(FetchFailure::Kind kind, const QString &headline, const QString &page = {});
    // Whether the answer now read moves the request on; the move is made when it does.
    bool moveOn();
    void dropClient();

    FeedAddress first;
    ClientMaker makeClient;
    AnswerMemory *answers = nullptr;
    bool followMoves = true;
    bool over = false;

    // The request under way.
    FeedAddress current;
    QPointer<TcpClient> client;
    QStringList visited;
    Validators sentValidators;
    bool receivedAny = false;
    QByteArray headBytes;
    bool headDone = false;
    Answer answer;
    Framing framing = Framing::Close;
    qint64 bodyLeft = 0;
    ChunkedBody chunks;
    std::unique_ptr<Inflater> inflater;
    // A move past the limit or back: the failure is told once its page has come.
    bool refusedMove = false;
};
