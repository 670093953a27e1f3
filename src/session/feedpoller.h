// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform.h"
#include "core/settings.h"
#include "retrieval/answer.h"
#include "retrieval/feedaddress.h"
#include "retrieval/feedexchange.h"
#include "session/pollschedule.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <set>

// A followed feed as the store hands it over.
struct PolledFeed
{
    qint64 id = 0;
    QString address;
    // From the feed's last full answer: sent back so that an unchanged feed costs a 304.
    Validators validators;
    // When it is fetched next; invalid for a feed never fetched, which is due now.
    QDateTime due;
    // Its ttl and failures in a row, as stored.
    FeedPace pace;
};

// What one background fetch came to: exactly one of answer and failure.
struct PollResult
{
    qint64 feedId = 0;
    // Any answer, whatever its status. A 304 comes as notModified with no body: the feed is as
    // the store has it.
    std::optional<Answer> answer;
    std::optional<FetchFailure> failure;
    // The feed moved for good (301, 308 all the way to a success): the address to store.
    std::optional<FeedAddress> movedTo;
    // 410: the feed is no longer polled.
    bool gone = false;
    // When it is fetched next (invalid when gone), and its pace, both to store.
    QDateTime nextDue;
    FeedPace pace;
};

Q_DECLARE_METATYPE(PollResult)

// Fetches followed feeds in the background as each comes due, politely: one connection per
// host at a time, at most six at once, conditional requests once validators are known, the
// intervals of PollSchedule, and no burst at a start. One timer waits for the earliest due
// feed. The ttl is the one seam back: the poller schedules from the answer as soon as it
// comes, with the ttl it knows, and a caller that parses a new ttl hands it over with setTtl,
// which moves the feed's due if it changes it.
class FeedPoller : public QObject
{
    Q_OBJECT

public:
    static constexpr int MostInFlight = 6;

    // The time-outs are the foreground fetch's: the connection's through the platform's
    // client, the whole exchange's from settings.
    FeedPoller(const Settings &settings, const Platform &platform, QObject *parent = nullptr);
    ~FeedPoller() override;

    // The clock and the random source, for tests; the system's time and a random seed else.
    void setClock(std::function<QDateTime()> clock);
    void setSeed(quint32 seed) { random.seed(seed); }
    void setRules(const PollRules &rules) { schedule = PollSchedule(rules); }

    // A start or an import: feeds already due, or never fetched, are spread over the spread
    // time in the order of their dues (then ids); the others keep theirs. A feed already
    // followed is updated instead.
    void addFeeds(const QList<PolledFeed> &feeds);
    // Takes the feed's address, validators, pace and, when valid, its due. A fetch under way
    // goes on to its end.
    void updateFeed(const PolledFeed &feed);
    // Its fetch under way, if any, ends without a signal.
    void removeFeed(qint64 id);
    // The channel's ttl, as its answer's parse read it.
    void setTtl(qint64 id, std::optional<int> minutes);
    // The user asks for every feed now: nothing is spread, only the per-host and overall
    // bounds hold.
    void fetchAllNow();
    // While paused nothing new starts; resuming spreads what came due meanwhile, as a start.
    void pause();
    void resume();
    // Starts what is due; the timer calls it, and a caller may after the clock jumped.
    void pollDue();

    // When the feed is fetched next; nothing while it is fetched, gone or not followed.
    std::optional<QDateTime> due(qint64 id) const;
    int inFlight() const { return fetching; }
    // When the next queued feed falls due; nothing when none is queued.
    std::optional<QDateTime> nextDue() const;
    qsizetype followed() const { return qsizetype(feeds.size()); }

signals:
    // Once for every fetch that ended.
    void polled(const PollResult &result);

private:
    struct Followed
    {
        PolledFeed feed;
        FeedAddress address;
        QString host;
        qint64 queuedAt = -1; // ms since the epoch of its place in the queue, -1 for none
        bool gone = false;
        // Its last fetch in this run ended then, in success: setTtl times from it.
        QDateTime succeededAt;
        // The fetch under way.
        QPointer<FeedExchange> exchange;
        AnswerMemory memory;
        bool permanentSoFar = true;
        std::optional<FeedAddress> movedTo;
    };

    void enqueue(Followed &followed, const QDateTime &due);
    void dequeue(Followed &followed);
    // Spreads these feeds over the spread time from now, in the order of their dues and ids.
    void spreadDue(QList<Followed *> due);
    void startFetch(Followed &followed);
    void onMoved(qint64 id, const FeedAddress &to, int status);
    // The fetch ended: the feed's host is free, and the next is scheduled.
    Followed *endFetch(qint64 id);
    void onAnswer(qint64 id, const Answer &answer);
    void onFailure(qint64 id, const FetchFailure &failure);
    void finish(Followed &followed, PollResult &result, const PollVerdict &verdict);
    void armTimer();

    Settings settings;
    Platform platform;
    PollSchedule schedule;
    std::function<QDateTime()> clock;
    QRandomGenerator random;
    // By id, so that each feed stays where it is while others come and go.
    std::map<qint64, Followed> feeds;
    // (due in ms since the epoch, id): the earliest first, ties by id.
    std::set<std::pair<qint64, qint64>> queue;
    QSet<QString> busyHosts;
    int fetching = 0;
    bool paused = false;
    bool dispatching = false;
    bool dispatchAgain = false;
    QTimer timer;
};
