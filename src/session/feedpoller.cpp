// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/feedpoller.h"

#include <algorithm>

namespace {

// The timer wakes at least this often, so that a jump of the wall clock (a machine that
// slept) is seen within a quarter of an hour: the timer itself counts time awake only.
constexpr qint64 LongestTimerMs = qint64(15) * 60 * 1000;

// What the exchange sends back as validators: a last answer with their lines alone. A 304
// comes back as it, with no body.
Answer ValidatorsAnswer(const FeedAddress &address, const Validators &validators)
{
    Answer known;
    known.status = {200, QStringLiteral("OK")};
    // The validators travel as header lines, so an empty one must leave no line at all. With an
    // etag alone, the head is the status line, one ETag line and the closing blank line.
    known.head = "HTTP/1.1 200 OK\r\n";
    if (!validators.etag.isEmpty())
        known.head += "ETag: " + validators.etag + "\r\n";
    if (!validators.lastModified.isEmpty())
        known.head += "Last-Modified: " + validators.lastModified + "\r\n";
    known.head += "\r\n";
    known.address = address;
    return known;
}

} // namespace

FeedPoller::FeedPoller(const Settings &settings, const Platform &platform, QObject *parent)
    : QObject(parent), settings(settings), platform(platform),
      clock([] { return QDateTime::currentDateTimeUtc(); }),
      random(QRandomGenerator::global()->generate())
{
    qRegisterMetaType<PollResult>();
    // Single-shot, because each run of pollDue ends by arming the timer afresh for whatever the
    // queue then holds.
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &FeedPoller::pollDue);
}

FeedPoller::~FeedPoller()
{
    // Each exchange points at the memory inside its map entry. Left to the parent, the exchanges
    // would be deleted only after the map is gone, so they are ended here while their entries
    // still exist.
    for (auto &[id, followed] : feeds) {
        if (followed.exchange) {
            followed.exchange->abort();
            delete followed.exchange;
        }
    }
}

void FeedPoller::setClock(std::function<QDateTime()> newClock)
{
    clock = std::move(newClock);
}

// Gives the feed its one place in the queue. The old place is taken out first, so a feed never
// stands there twice, and feed.due and queuedAt are set together because due() reports the one and
// dequeue searches by the other.
void FeedPoller::enqueue(Followed &followed, const QDateTime &due)
{
    dequeue(followed);
    followed.feed.due = due;
    followed.queuedAt = due.toMSecsSinceEpoch();
    queue.emplace(followed.queuedAt, followed.feed.id);
}

void FeedPoller::dequeue(Followed &followed)
{
    // The entry is found by queuedAt, so that value must not change while the feed is queued. A
    // feed that is not queued is left as it is.
    if (followed.queuedAt >= 0)
        queue.erase({followed.queuedAt, followed.feed.id});
    followed.queuedAt = -1;
}

void FeedPoller::spreadDue(QList<Followed *> due)
{
    // Never fetched counts as longest due.
    const auto key = [](const Followed *f) {
        // An invalid due sorts as 0, the epoch, and so comes before a feed that fell due
        // yesterday; equal dues go by id.
        return std::pair(f->feed.due.isValid() ? f->feed.due.toMSecsSinceEpoch() : 0, f->feed.id);
    };
    std::sort(due.begin(), due.end(),
              [&key](const Followed *a, const Followed *b) { return key(a) < key(b); });
    const QList<QDateTime> places = schedule.spread(due.size(), clock());
    for (qsizetype i = 0; i < due.size(); ++i)
        enqueue(*due[i], places[i]);
}

void FeedPoller::addFeeds(const QList<PolledFeed> &given)
{
    const QDateTime now = clock();
    QList<Followed *> due;
    for (const PolledFeed &feed : given) {
        if (feeds.count(feed.id)) {
            updateFeed(feed);
            continue;
        }
        // Map entries do not move when others are added, so the pointers gathered in the due list
        // hold while this loop goes on inserting.
        Followed &followed = feeds[feed.id];
        followed.feed = feed;
        followed.address = FeedAddress::read(feed.address);
        followed.host = followed.address.host().toLower();
        // A due equal to now is spread with the overdue ones; one a millisecond later keeps its
        // own time.
        if (!feed.due.isValid() || feed.due <= now)
            due << &followed;
        else
            enqueue(followed, feed.due);
    }
    spreadDue(due);
    pollDue();
}

void FeedPoller::updateFeed(const PolledFeed &feed)
{
    const auto found = feeds.find(feed.id);
    if (found == feeds.end()) {
        addFeeds({feed});
        return;
    }
    Followed &followed = found->second;
    followed.feed.address = feed.address;
    followed.feed.validators = feed.validators;
    followed.feed.pace = feed.pace;
    followed.address = FeedAddress::read(feed.address);
    // The host of a fetch under way stays taken until it ends.
    if (!followed.exchange)
        followed.host = followed.address.host().toLower();
    // During a fetch the given due is passed over, since the end of that fetch sets the next one.
    // A gone feed stays out of the queue.
    if (feed.due.isValid() && !followed.exchange && !followed.gone) {
        // The due now comes from the caller and not from the last success, so a later setTtl must
        // not move it.
        followed.succeededAt = {};
        enqueue(followed, feed.due);
    }
    pollDue();
}

void FeedPoller::removeFeed(qint64 id)
{
    const auto found = feeds.find(id);
    if (found == feeds.end())
        return;
    Followed &followed = found->second;
    dequeue(followed);
    if (followed.exchange) {
        followed.exchange->abort();
        // This may be called from a handler of the exchange's own signal, so the object is deleted
        // only once control is back in the event loop. The host and the count are released here
        // because endFetch finds no entry for a removed feed.
        followed.exchange->deleteLater();
        busyHosts.remove(followed.host);
        --fetching;
    }
    feeds.erase(found);
    pollDue();
}

void FeedPoller::setTtl(qint64 id, std::optional<int> minutes)
{
    const auto found = feeds.find(id);
    if (found == feeds.end() || found->second.feed.pace.ttlMinutes == minutes)
        return;
    Followed &followed = found->second;
    followed.feed.pace.ttlMinutes = minutes;
    // Only a due that the last success set follows the ttl; a back-off or a wait the server
    // asked for stands.
    if (followed.exchange || followed.gone || !followed.succeededAt.isValid())
        return;
    // Timed from the success and not from this call, so the time spent parsing the answer does not
    // push the next fetch back.
    enqueue(followed,
            schedule.dueAfter(followed.succeededAt, schedule.interval(followed.feed.pace), random));
    armTimer();
}

// Every waiting feed gets the same due, so the queue orders them by id. While paused they are only
// queued, and resume then spreads them.
void FeedPoller::fetchAllNow()
{
    const QDateTime now = clock();
    for (auto &[id, followed] : feeds) {
        if (!followed.exchange && !followed.gone)
            enqueue(followed, now);
    }
    pollDue();
}

// Fetches under way run to their end and still report; the pollDue that follows each of them
// returns at once.
void FeedPoller::pause()
{
    paused = true;
    timer.stop();
}

void FeedPoller::resume()
{
    if (!paused)
        return;
    paused = false;
    const qint64 now = clock().toMSecsSinceEpoch();
    // The due feeds are collected before any is moved, because spreadDue takes entries out of the
    // queue this loop walks.
    QList<Followed *> due;
    for (auto it = queue.begin(); it != queue.end() && it->first <= now; ++it)
        due << &feeds.at(it->second);
    spreadDue(due);
    pollDue();
}

// Works in two steps: it picks ids from the queue, then starts them. Starting a fetch changes the
// queue, so it cannot be done while walking it.
void FeedPoller::pollDue()
{
    if (paused)
        return;
    // A fetch that fails at once ends inside startFetch, and asks for this again.
    if (dispatching) {
        // Only noted here; the outer call's loop makes another pass, so calls do not nest deeper
        // with each fetch that fails at once.
        dispatchAgain = true;
        return;
    }
    dispatching = true;
    do {
        dispatchAgain = false;
        const qint64 now = clock().toMSecsSinceEpoch();
        QList<qint64> picked;
        QSet<QString> pickedHosts;
        // The queue is in time order, so the walk stops at the first feed not yet due. With four
        // fetches running, at most two more are picked.
        for (auto it = queue.begin();
             it != queue.end() && it->first <= now && fetching + picked.size() < MostInFlight;
             ++it) {
            const QString &host = feeds.at(it->second).host;
            // A feed whose host is taken is passed over without using up a place, so feeds of
            // other hosts behind it can still start.
            if (busyHosts.contains(host) || pickedHosts.contains(host))
                continue;
            pickedHosts.insert(host);
            picked << it->second;
        }
        // A signal handler may change the feeds while one starts: each is checked again.
        for (const qint64 id : picked) {
            const auto found = feeds.find(id);
            if (found == feeds.end())
                continue;
            Followed &followed = found->second;
            if (followed.queuedAt < 0 || followed.queuedAt > now ||
                busyHosts.contains(followed.host) || fetching >= MostInFlight)
                continue;
            dequeue(followed);
            // The host and the count are taken before the start, because a fetch that ends inside
            // startFetch gives both back through endFetch.
            busyHosts.insert(followed.host);
            ++fetching;
            startFetch(followed);
        }
    } while (dispatchAgain && !paused);
    dispatching = false;
    armTimer();
}

std::optional<QDateTime> FeedPoller::nextDue() const
{
    if (queue.empty())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(queue.begin()->first, Qt::UTC);
}

void FeedPoller::armTimer()
{
    timer.stop();
    if (paused)
        return;
    const qint64 now = clock().toMSecsSinceEpoch();
    // Feeds due but held by their host or the bound start when a fetch ends: no timer.
    const auto next = std::find_if(queue.begin(), queue.end(),
                                   [now](const auto &entry) { return entry.first > now; });
    if (next == queue.end())
        return;
    // A feed due in 40 minutes is reached by waits of 15, 15 and 10 minutes; the first two wake
    // pollDue, which finds nothing new and arms again. The cap also keeps the value within an int.
    timer.start(int(std::min(next->first - now, LongestTimerMs)));
}

void FeedPoller::startFetch(Followed &followed)
{
    // The handlers hold the id and not the reference, and look the feed up again when a signal
    // comes.
    const qint64 id = followed.feed.id;
    auto *exchange = new FeedExchange(followed.address, platform.makeClient, this);
    exchange->setDeadline(settings.wholeTimeoutMs);
    followed.exchange = exchange;
    followed.memory = AnswerMemory();
    if (!followed.feed.validators.isEmpty())
        followed.memory.remember(ValidatorsAnswer(followed.address, followed.feed.validators));
    exchange->setMemory(&followed.memory);
    followed.permanentSoFar = true;
    followed.movedTo.reset();
    connect(exchange, &FeedExchange::moved, this,
            [this, id](const FeedAddress &to, int status) { onMoved(id, to, status); });
    connect(exchange, &FeedExchange::finished, this,
            [this, id](const Answer &answer) { onAnswer(id, answer); });
    connect(exchange, &FeedExchange::failed, this,
            [this, id](const FetchFailure &failure) { onFailure(id, failure); });
    // Last, because the fetch may end inside this call: the memory and the connections must be in
    // place, and the entry may be gone afterwards.
    exchange->start();
}

void FeedPoller::onMoved(qint64 id, const FeedAddress &to, int status)
{
    Followed &followed = feeds.at(id);
    // Once a move is for now, the moves after it say nothing of where the feed lives.
    followed.permanentSoFar = followed.permanentSoFar && PollSchedule::permanentMove(status);
    if (followed.permanentSoFar)
        followed.movedTo = to;
    // The validators are the feed's, wherever it is asked next.
    if (!followed.feed.validators.isEmpty())
        followed.memory.remember(ValidatorsAnswer(to, followed.feed.validators));
}

// Shared by both endings. It frees the host under the name the fetch took, so it must run before
// onAnswer changes the host for a moved feed. It returns null when the feed is no longer followed.
FeedPoller::Followed *FeedPoller::endFetch(qint64 id)
{
    const auto found = feeds.find(id);
    if (found == feeds.end())
        return nullptr;
    Followed &followed = found->second;
    if (followed.exchange)
        followed.exchange->deleteLater();
    followed.exchange = nullptr;
    followed.memory = AnswerMemory();
    busyHosts.remove(followed.host);
    --fetching;
    return &followed;
}

void FeedPoller::onAnswer(qint64 id, const Answer &answer)
{
    Followed *followed = endFetch(id);
    if (!followed)
        return;
    const QDateTime now = clock();
    const PollVerdict verdict = schedule.afterAnswer(answer, followed->feed.pace, now, random);
    PollResult result;
    result.answer = answer;
    const bool success = verdict.pace.failures == 0 && !verdict.gone;
    // A move to an address that does not answer is not stored over one that did.
    if (success && followed->movedTo) {
        result.movedTo = followed->movedTo;
        // The next fetch goes straight to the new address, and the one-per-host bound counts it
        // under the new host.
        followed->address = *followed->movedTo;
        followed->feed.address = followed->address.text();
        followed->host = followed->address.host().toLower();
    }
    // A 304 leaves the stored validators standing; a full answer replaces them, even with empty
    // ones.
    if (success && answer.status.success() && !answer.notModified)
        followed->feed.validators = answer.validators();
    followed->succeededAt = success ? now : QDateTime();
    finish(*followed, result, verdict);
}

void FeedPoller::onFailure(qint64 id, const FetchFailure &failure)
{
    Followed *followed = endFetch(id);
    if (!followed)
        return;
    PollResult result;
    result.failure = failure;
    // With no success to time from, setTtl leaves the back-off as it is.
    followed->succeededAt = {};
    finish(*followed, result, schedule.afterFailure(followed->feed.pace, clock(), random));
}

void FeedPoller::finish(Followed &followed, PollResult &result, const PollVerdict &verdict)
{
    followed.feed.pace = verdict.pace;
    followed.gone = verdict.gone;
    // Queued before the signal goes out, so a handler that calls setTtl or due already works on
    // the new schedule. A gone feed stays in the map but gets no place.
    if (!verdict.gone)
        enqueue(followed, verdict.due);
    result.feedId = followed.feed.id;
    result.gone = verdict.gone;
    result.nextDue = verdict.due;
    result.pace = verdict.pace;
    // A handler may remove the feed, so its entry is not touched after this. The pollDue that
    // follows fills the place and the host this fetch gave up.
    emit polled(result);
    pollDue();
}

std::optional<QDateTime> FeedPoller::due(qint64 id) const
{
    const auto found = feeds.find(id);
    // feed.due keeps its old value once a feed leaves the queue, so queuedAt decides whether it
    // still counts.
    if (found == feeds.end() || found->second.queuedAt < 0)
        return std::nullopt;
    return found->second.feed.due;
}
