// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "retrieval/answer.h"
#include "retrieval/chunkedbody.h"
#include "retrieval/feedaddress.h"
#include "retrieval/inflater.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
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
    // A very large answer is not kept: held for a 304 beside its own text it would double
    // what the reader holds, and a feed that large is rare enough to fetch whole again.
    void remember(const Answer &answer)
    {
        if (answer.body.size() > LargestKept)
            last.reset();
        else
            last = answer;
    }
    // The answer last remembered for that address; null when it is another one's.
    const Answer *find(const FeedAddress &address) const
    {
        return last && last->address == address ? &*last : nullptr;
    }

private:
    static constexpr qsizetype LargestKept = qsizetype(16) * 1024 * 1024;
    std::optional<Answer> last;
};

// One request for one address, from the connection to the answer's last byte: the request,
// up to five moves (never back to an address already asked), TLS, the proxy, the client's
// time-outs and a deadline for the whole, chunks and compression, validators and the 304, and
// a bound on the body. It ends with exactly one of finished() and failed(), unless aborted;
// nothing of it is shared with another exchange, so many can run at once. Waiting is the
// event loop's: no call blocks.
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
    // The most of a body kept, as received (chunks joined) or as inflated, whichever is
    // reached first; past it the answer is what came, marked cutAtLimit. Before start().
    void setBodyLimit(qsizetype bytes) { bodyLimit = bytes; }
    // How long the whole exchange may take, over all its moves, however steadily bytes come;
    // past it the exchange fails as TimedOut. 0 for none. Before start().
    void setDeadline(int ms) { deadlineMs = ms; }
    void start();
    // Ends the exchange at once; no signal follows.
    void abort();

    const FeedAddress &requested() const { return first; }

signals:
    // A connection opened and its request went out (once per move).
    void requestSent(const FeedAddress &address);
    // The answer moved the request to another address, which is asked next; status is the
    // move's (301 and 308 are for good).
    void moved(const FeedAddress &to, int status);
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
    void takeWaiting();
    void onDisconnected();
    void onError();
    // The head has come whole: what it says about the body, a move or a 304.
    void readHead(QByteArray head);
    void takeBody(QByteArrayView bytes);
    // Body bytes as sent (chunks joined), into the body; ends the answer at the bound.
    void keep(QByteArrayView bytes);
    // The inflater's next step, in a later turn of the event loop.
    void inflateLater();
    void inflateMore();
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
    qsizetype bodyLimit = Inflater::DefaultLimit;
    int deadlineMs = 120000;
    QTimer deadline;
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
    qsizetype received = 0; // body bytes as sent, chunks joined
    ChunkedBody chunks;
    std::unique_ptr<Inflater> inflater;
    bool inflating = false; // a step is on its way
    bool finishing = false; // all has come; the answer waits for the inflater
    // A move past the limit or back: the failure is told once its page has come.
    bool refusedMove = false;
};
