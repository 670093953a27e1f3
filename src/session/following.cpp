// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/following.h"

#include "parsing/feedparser.h"
#include "parsing/opml.h"
#include "parsing/responsedecoder.h"
#include "retrieval/feedaddress.h"
#include "session/feedpoller.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QSet>
#include <QtConcurrent>
#include <algorithm>

namespace {

// An OPML file larger than this is no list of feeds a reader exported.
constexpr qint64 LargestOpmlFile = qint64(64) * 1024 * 1024;
const QString GoneProblem = QStringLiteral("gone (410)");

// What a feed's answer came to once read: its items as the store keeps them, or nothing
// when the answer is no feed.
struct ReadFeed
{
    bool feed = false;
    QList<FetchedItem> items;
    QString title;
    QString siteLink;
    std::optional<int> ttlMinutes;
    // Of the items as listed: a feed that lists the same again need not have them rewritten.
    QByteArray digest;
};

// Each value with its length before it, so that no two lists of values read alike.
void AddToDigest(QCryptographicHash &hash, QStringView value)
{
    const qsizetype length = value.size();
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(&length), sizeof length));
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(value.utf16()),
                                value.size() * qsizetype(sizeof(char16_t))));
}

QByteArray DigestOf(const QList<FetchedItem> &items)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const FetchedItem &item : items) {
        for (const QString *value : {&item.key, &item.title, &item.link, &item.description,
                                     &item.enclosureUrl, &item.enclosureType})
            AddToDigest(hash, *value);
        AddToDigest(hash, QString::number(item.date.isValid() ? item.date.toMSecsSinceEpoch() : -1));
        AddToDigest(hash, QString::number(item.enclosureLength));
        AddToDigest(hash, item.html ? u"html" : u"text");
    }
    return hash.result();
}

// Decodes and parses a 2xx answer and turns its items into what the store keeps. Runs beside
// the window: a large answer takes tens of milliseconds to read, and its hundreds of
// descriptions as long again to decode.
ReadFeed ReadAnswer(Answer answer)
{
    ResponseDecoder decoder;
    const QString text = JoinLines(decoder.decodeAnswer(answer.head, std::move(answer.body)));
    answer = Answer{};
    // The items are compared with the store's, not with a last parse; a followed feed keeps
    // all it lists, up to the store's bound.
    const FeedParse parse = ParseFeed(text, ParseMemory{}, {}, FeedStore::MostKept);
    ReadFeed read;
    // A document with neither a channel title nor an item is a page, as the window reads it.
    read.feed = parse.shape == FeedParse::Shape::Channel &&
                (parse.channelTitled || !parse.items.isEmpty());
    if (!read.feed)
        return read;
    read.title = parse.writtenTitle.value_or(QString());
    read.siteLink = parse.channelLink.value_or(QString());
    read.ttlMinutes = parse.ttlMinutes;
    read.items.reserve(parse.items.size());
    for (qsizetype i = 0; i < parse.items.size(); ++i) {
        const FeedItem &item = parse.items[i];
        FetchedItem kept;
        // The parser's own identity of the item, the one its new-item marks go by.
        kept.key = parse.memory.seenKeys.value(i);
        kept.title = item.title;
        kept.link = item.link;
        kept.date = item.published();
        if (item.body.present()) {
            kept.description = item.body.text();
            kept.html = ReadsAsHtml(kept.description, item.body.format());
        }
        if (const std::optional<Enclosure> file = item.file()) {
            kept.enclosureUrl = file->url;
            kept.enclosureType = file->type;
            kept.enclosureLength = file->length;
        }
        read.items.append(std::move(kept));
    }
    read.digest = DigestOf(read.items);
    return read;
}

FeedRow RowOf(const FollowedFeed &feed)
{
    FeedRow row;
    row.id = feed.id;
    row.address = feed.address;
    row.title = feed.shownTitle();
    row.group = feed.group;
    row.unread = feed.unread;
    if (feed.gone)
        row.problem = GoneProblem;
    else if (feed.lastOutcome != QLatin1String("ok"))
        row.problem = feed.lastOutcome;
    return row;
}

// "3 new in Example News, 1 in Podcast", the busiest feeds first, five at most named.
QString RoundText(const QList<std::pair<qint64, QString>> &counts)
{
    constexpr qsizetype Named = 5;
    QStringList parts;
    for (qsizetype i = 0; i < std::min(counts.size(), Named); ++i)
        parts << (i == 0 ? QStringLiteral("%1 new in %2") : QStringLiteral("%1 in %2"))
                     .arg(counts[i].first)
                     .arg(counts[i].second);
    if (counts.size() > Named)
        parts << QStringLiteral("%1 more feeds").arg(counts.size() - Named);
    return parts.join(QStringLiteral(", "));
}

ItemRow RowOf(const StoredItem &stored)
{
    ItemRow row;
    row.id = stored.id;
    row.feed = stored.feed;
    row.title = stored.item.title;
    row.link = stored.item.link;
    row.date = stored.item.date;
    row.description = stored.item.description;
    row.html = stored.item.html;
    row.enclosureUrl = stored.item.enclosureUrl;
    row.enclosureType = stored.item.enclosureType;
    row.enclosureLength = stored.item.enclosureLength;
    row.read = stored.read;
    return row;
}

PolledFeed PolledOf(const FollowedFeed &feed)
{
    PolledFeed polled;
    polled.id = feed.id;
    polled.address = feed.address;
    // Header bytes, kept as Latin-1 text: the round trip gives the same bytes back.
    polled.validators = {feed.etag.toLatin1(), feed.lastModified.toLatin1()};
    // The later of the two: a host that asked us to wait is not asked sooner.
    polled.due = feed.retryAfter.isValid() && feed.retryAfter > feed.nextDue ? feed.retryAfter
                                                                             : feed.nextDue;
    polled.pace.failures = feed.failures;
    return polled;
}

StoreResult<ImportSummary> ImportInto(FeedStore &store, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return StoreResult<ImportSummary>::failed(
            QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    if (file.size() > LargestOpmlFile)
        return StoreResult<ImportSummary>::failed(
            QStringLiteral("%1 is larger than %2 MB").arg(path).arg(LargestOpmlFile >> 20));
    const OpmlRead read = ReadOpml(file.readAll());
    if (!read.ok())
        return StoreResult<ImportSummary>::failed(path + QStringLiteral(": ") + read.error);
    return store.importOutlines(read.outlines);
}

StoreResult<> ExportFrom(FeedStore &store, const QString &path)
{
    const StoreResult<QList<OpmlOutline>> outlines = store.exportOutlines();
    if (!outlines)
        return StoreResult<>::failed(outlines.error());
    // Written whole or not at all: a full disk never leaves half a list over an old one.
    QSaveFile file(path);
    const QByteArray document = WriteOpml(*outlines, QStringLiteral("Wirelark feeds"),
                                          QDateTime::currentDateTimeUtc());
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() ||
        !file.commit())
        return StoreResult<>::failed(
            QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return std::monostate{};
}

} // namespace

Following::Following(const Settings &settings, const Platform &platform, QObject *parent)
    : QObject(parent), settings(settings), platform(platform),
      poller(std::make_unique<FeedPoller>(settings, platform))
{
    connect(poller.get(), &FeedPoller::polled, this, &Following::onPolled);
}

Following::~Following() = default;

StoreResult<> Following::open(const QString &path)
{
    if (StoreResult<> opened = store.open(path); !opened)
        return opened;
    const StoreResult<QList<FollowedFeed>> listed = store.feeds();
    if (!listed)
        return StoreResult<>::failed(listed.error());
    setRows(*listed);
    startPolling(*listed);
    return std::monostate{};
}

qint64 Following::unreadTotal() const
{
    qint64 total = 0;
    for (const FeedRow &row : rows)
        total += row.unread;
    return total;
}

std::optional<qint64> Following::followedAt(const QString &address) const
{
    const QString wanted = FeedAddress::read(address).absolute();
    for (const FeedRow &row : rows) {
        if (FeedAddress::read(row.address).absolute() == wanted)
            return row.id;
    }
    return std::nullopt;
}

StoreResult<qint64> Following::follow(const QString &address, const QString &title,
                                      const QString &siteLink)
{
    const FeedAddress read = FeedAddress::read(address);
    if (!read.hasHost() || !read.fetchable())
        return StoreResult<qint64>::failed(
            QStringLiteral("cannot follow %1: only http and https addresses are fetched")
                .arg(address.trimmed()));
    // Kept as it is fetched: "feed:" forms and a missing scheme written out.
    if (const std::optional<qint64> known = followedAt(read.absolute()))
        return *known;
    StoreResult<qint64> followed = store.follow(read.absolute(), title, siteLink);
    if (!followed)
        return followed;
    reload();
    // Never fetched, it is due now, and alone it is not spread.
    startPolling(kept);
    emit feedsChanged(0);
    return followed;
}

StoreResult<> Following::unfollow(qint64 feed)
{
    if (StoreResult<> left = store.unfollow(feed); !left)
        return left;
    poller->removeFeed(feed);
    // SQLite may give its id to the next feed followed, which must be polled afresh.
    polled.remove(feed);
    readTickets.remove(feed);
    storedDigests.remove(feed);
    reload();
    emit feedsChanged(0);
    return std::monostate{};
}

StoreResult<QList<ItemRow>> Following::items(qint64 feed)
{
    const StoreResult<QList<StoredItem>> stored = store.items(feed);
    if (!stored)
        return StoreResult<QList<ItemRow>>::failed(stored.error());
    QList<ItemRow> list;
    list.reserve(stored->size());
    for (const StoredItem &item : *stored)
        list.append(RowOf(item));
    return list;
}

StoreResult<> Following::markRead(qint64 item)
{
    if (StoreResult<> marked = store.markRead(item); !marked)
        return marked;
    const StoreResult<qint64> feed = store.feedOf(item);
    if (feed) {
        emit feedsChanged(refresh(*feed));
    } else {
        reload();
        emit feedsChanged(0);
    }
    return std::monostate{};
}

std::optional<std::pair<qint64, qint64>> Following::nextUnread(qint64 feed, qint64 item)
{
    qsizetype start = -1;
    for (qsizetype i = 0; i < rows.size() && start < 0; ++i) {
        if (rows[i].id == feed)
            start = i;
    }
    // From the top of the first feed when the feed is not followed (any more).
    if (start < 0) {
        start = 0;
        item = 0;
    }
    // The feed it starts in comes twice: after the item first, and down to it at the end of
    // the round; from its top there is nothing left for the second time.
    const qsizetype steps = item == 0 ? rows.size() : rows.size() + 1;
    for (qsizetype step = 0; step < steps; ++step) {
        const FeedRow &row = rows[(start + step) % rows.size()];
        // The counts are kept: a feed with nothing unread costs no look at the disk.
        if (row.unread <= 0)
            continue;
        const StoreResult<QList<StoredItem>> stored = store.items(row.id);
        if (!stored) {
            emit problem(stored.error());
            return std::nullopt;
        }
        const bool here = step == 0 || step == rows.size();
        // In the feed it starts in: before the item on the first visit nothing counts, after it
        // nothing on the second.
        bool counting = !here || step != 0 || item == 0;
        for (const StoredItem &candidate : *stored) {
            if (here && candidate.id == item) {
                if (step != 0)
                    break;
                counting = true;
                continue;
            }
            if (counting && !candidate.read)
                return std::pair(row.id, candidate.id);
        }
    }
    return std::nullopt;
}

StoreResult<ImportSummary> Following::importFile(const QString &path)
{
    StoreResult<ImportSummary> imported = ImportInto(store, path);
    if (!imported)
        return imported;
    const StoreResult<QList<FollowedFeed>> listed = store.feeds();
    if (!listed)
        return StoreResult<ImportSummary>::failed(listed.error());
    setRows(*listed);
    startPolling(*listed);
    emit feedsChanged(0);
    return imported;
}

StoreResult<> Following::exportFile(const QString &path)
{
    return ExportFrom(store, path);
}

void Following::fetchAllNow()
{
    poller->fetchAllNow();
}

void Following::setRows(const QList<FollowedFeed> &feeds)
{
    kept = feeds;
    rows.clear();
    rows.reserve(feeds.size());
    for (const FollowedFeed &feed : feeds)
        rows.append(RowOf(feed));
}

void Following::startPolling(const QList<FollowedFeed> &feeds)
{
    QList<PolledFeed> added;
    for (const FollowedFeed &feed : feeds) {
        if (!feed.gone && !polled.contains(feed.id)) {
            polled.insert(feed.id);
            added.append(PolledOf(feed));
        }
    }
    // Spread over the first minutes: a start or an import does not burst.
    if (!added.isEmpty())
        poller->addFeeds(added);
}

qint64 Following::refresh(qint64 feed)
{
    const StoreResult<std::optional<FollowedFeed>> read = store.feed(feed);
    const auto at = std::find_if(kept.begin(), kept.end(),
                                 [feed](const FollowedFeed &known) { return known.id == feed; });
    if (!read || !*read || at == kept.end()) {
        reload();
        return 0;
    }
    *at = **read;
    rows[at - kept.begin()] = RowOf(**read);
    return feed;
}

void Following::reload()
{
    const StoreResult<QList<FollowedFeed>> listed = store.feeds();
    if (!listed) {
        emit problem(listed.error());
        return;
    }
    setRows(*listed);
}

const FollowedFeed *Following::keptFeed(qint64 feed) const
{
    for (const FollowedFeed &followed : kept) {
        if (followed.id == feed)
            return &followed;
    }
    return nullptr;
}

void Following::onPolled(const PollResult &result)
{
    qint64 feed = result.feedId;
    if (!keptFeed(feed))
        return;
    if (result.movedTo) {
        const StoreResult<qint64> moved = store.setAddress(feed, result.movedTo->absolute());
        if (!moved) {
            emit problem(moved.error());
        } else if (*moved != feed) {
            // Its new address was followed already: the two are one now, under the other id.
            poller->removeFeed(feed);
            polled.remove(feed);
            storedDigests.remove(feed);
            feed = *moved;
            storedDigests.remove(feed);
            reload();
        }
    }

    if (result.failure) {
        settle(feed,
               store.recordFailure(feed, result.failure->headline, result.nextDue,
                                   result.pace.failures)
                   .error(),
               false);
        return;
    }
    if (!result.answer)
        return;
    const Answer &answer = *result.answer;
    if (result.gone || answer.status.code == 410) {
        polled.remove(feed);
        settle(feed, store.setGone(feed).error(), false);
        return;
    }
    if (answer.notModified) {
        FeedFetch fetch;
        fetch.notModified = true;
        if (const FollowedFeed *known = keptFeed(feed)) {
            fetch.etag = known->etag;
            fetch.lastModified = known->lastModified;
        }
        fetch.fetchedAt = QDateTime::currentDateTimeUtc();
        fetch.nextDue = result.nextDue;
        settle(feed, store.storeFetch(feed, fetch).error(), false);
        return;
    }
    if (!answer.status.success()) {
        const std::optional<qint64> wait = answer.retryAfterSeconds(QDateTime::currentDateTimeUtc());
        const QDateTime retryAfter =
            wait ? QDateTime::currentDateTimeUtc().addSecs(*wait) : QDateTime();
        settle(feed,
               store.recordFailure(feed, FailureHeadline(answer.address.url(), answer.status),
                                   result.nextDue, result.pace.failures, retryAfter)
                   .error(),
               false);
        return;
    }
    readAnswer(feed, answer, result.nextDue);
}

void Following::readAnswer(qint64 feed, const Answer &answer, const QDateTime &nextDue)
{
    // One count for all feeds: a read still under way for a feed unfollowed never matches
    // one for a feed that took its id.
    const quint64 ticket = ++lastTicket;
    readTickets.insert(feed, ticket);
    const Validators validators = answer.validators();
    const QString host = answer.address.host();
    auto *watcher = new QFutureWatcher<ReadFeed>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, feed, ticket, validators, host, nextDue] {
                watcher->deleteLater();
                // Unfollowed meanwhile, or a later answer of the same feed was read first.
                if (readTickets.value(feed) != ticket || !keptFeed(feed))
                    return;
                readTickets.remove(feed);
                const ReadFeed read = watcher->result();
                if (!read.feed) {
                    settle(feed,
                           store.recordFailure(feed,
                                               QStringLiteral("%1 sent a page that is not a feed")
                                                   .arg(host),
                                               nextDue, 0)
                               .error(),
                           false);
                    return;
                }
                poller->setTtl(feed, read.ttlMinutes);
                FeedFetch fetch;
                // Most fetches list what the last one did: rewriting hundreds of items costs the
                // window a tenth of a second, keeping them as they are a few milliseconds.
                if (!storedDigests.contains(feed))
                    storedDigests.insert(feed, storedDigest(feed));
                const bool same = storedDigests.value(feed) == read.digest;
                fetch.notModified = same;
                if (!same)
                    fetch.items = read.items;
                fetch.feedTitle = read.title;
                fetch.siteLink = read.siteLink;
                fetch.etag = QString::fromLatin1(validators.etag);
                fetch.lastModified = QString::fromLatin1(validators.lastModified);
                fetch.fetchedAt = QDateTime::currentDateTimeUtc();
                fetch.nextDue = nextDue;
                const StoreResult<FetchStored> stored = store.storeFetch(feed, fetch);
                if (stored) {
                    storedDigests.insert(feed, read.digest);
                    if (stored->added > 0)
                        roundNew[feed] += stored->added;
                } else {
                    storedDigests.remove(feed);
                }
                settle(feed, stored.error(), !same);
            });
    // Every answer is read beside the window, however small: one way for all, and the
    // window never waits for a parse.
    watcher->setFuture(QtConcurrent::run(ReadAnswer, answer));
}

QByteArray Following::storedDigest(qint64 feed)
{
    const StoreResult<QList<StoredItem>> stored = store.items(feed);
    if (!stored)
        return {};
    QList<const StoredItem *> listed;
    for (const StoredItem &item : *stored) {
        if (item.inFeed)
            listed.append(&item);
    }
    std::sort(listed.begin(), listed.end(), [](const StoredItem *a, const StoredItem *b) {
        return a->feedOrder < b->feedOrder;
    });
    QList<FetchedItem> items;
    items.reserve(listed.size());
    for (const StoredItem *item : std::as_const(listed))
        items.append(item->item);
    return DigestOf(items);
}

void Following::settle(qint64 feed, const QString &storeError, bool itemsToo)
{
    if (!storeError.isEmpty())
        emit problem(storeError);
    // One feed's row: listing them all after every answer made a round of n feeds cost n².
    emit feedsChanged(refresh(feed));
    if (itemsToo)
        emit itemsChanged(feed);
    endRoundWhenQuiet();
}

void Following::endRoundWhenQuiet()
{
    // A round ends when nothing is fetched or read and nothing falls due within a minute:
    // the feeds of a start or an import, spread over minutes, make one round, not many.
    constexpr qint64 QuietSeconds = 60;
    if (roundNew.isEmpty() || !poller || poller->inFlight() > 0 || !readTickets.isEmpty())
        return;
    const std::optional<QDateTime> next = poller->nextDue();
    if (next && *next < QDateTime::currentDateTimeUtc().addSecs(QuietSeconds))
        return;
    QList<std::pair<qint64, QString>> counts;
    for (auto it = roundNew.cbegin(); it != roundNew.cend(); ++it) {
        const auto row = std::find_if(rows.cbegin(), rows.cend(),
                                      [&](const FeedRow &r) { return r.id == it.key(); });
        if (row != rows.cend())
            counts.append({it.value(), row->title});
    }
    roundNew.clear();
    if (counts.isEmpty())
        return;
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    emit newItems(RoundText(counts));
}

int ImportFollowed(const QString &file, const QString &storePath, QString *error)
{
    FeedStore store;
    StoreResult<ImportSummary> done = StoreResult<ImportSummary>::failed({});
    if (const StoreResult<> opened = store.open(storePath); !opened)
        done = StoreResult<ImportSummary>::failed(opened.error());
    else
        done = ImportInto(store, file);
    if (done)
        return 0;
    if (error)
        *error = done.error();
    return 1;
}

int ExportFollowed(const QString &file, const QString &storePath, QString *error)
{
    FeedStore store;
    StoreResult<> done = store.open(storePath);
    if (done)
        done = ExportFrom(store, file);
    if (done)
        return 0;
    if (error)
        *error = done.error();
    return 1;
}
