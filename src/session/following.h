// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform.h"
#include "core/settings.h"
#include "storage/feedstore.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class FeedPoller;
struct Answer;
struct PollResult;

// One followed feed as the feeds pane lists it.
struct FeedRow
{
    qint64 id = 0;
    QString address;
    QString title;   // the user's name for it, else the feed's own, else its address
    QString group;   // empty outside any group
    qint64 unread = 0;
    // Why its last fetch failed, in words ("example.org answered 500 Internal Server
    // Error", "certificate expired", "gone (410)"); empty while it reads well.
    QString problem;
};

// One stored item as the list shows it.
struct ItemRow
{
    qint64 id = 0;
    qint64 feed = 0;
    QString title;
    QString link;
    QDateTime date; // invalid when it has none
    QString description;
    bool html = false;
    QString enclosureUrl;
    QString enclosureType;
    qint64 enclosureLength = -1;
    bool read = false;
};

// The feeds the user follows: kept across runs in the store, each fetched in the background
// on its own polite schedule, their items and read marks. Qt Core and Network only; the
// window shows what this says and asks it for every change.
class Following : public QObject
{
    Q_OBJECT

public:
    Following(const Settings &settings, const Platform &platform, QObject *parent = nullptr);
    ~Following() override;
    Following(const Following &) = delete;
    Following &operator=(const Following &) = delete;

    // Opens the store at path (created when missing) and starts polling what is followed,
    // spread over the first minutes. Nothing else works before it succeeds.
    StoreResult<> open(const QString &path);

    // The followed feeds in the order followed, with their unread counts; kept in memory and
    // brought up to date on every change, so the pane never waits for the disk.
    const QList<FeedRow> &feeds() const { return rows; }
    qint64 unreadTotal() const;
    // The feed followed at that address (as fetched, after moves), if any.
    std::optional<qint64> followedAt(const QString &address) const;

    // Follows an address (fetched in the background at once) or leaves it.
    StoreResult<qint64> follow(const QString &address, const QString &title = {},
                               const QString &siteLink = {});
    StoreResult<> unfollow(qint64 feed);

    // A feed's stored items, newest first by date, in the feed's order where there is none.
    StoreResult<QList<ItemRow>> items(qint64 feed);
    // Stored before it returns: the window shows the mark only after this succeeds.
    StoreResult<> markRead(qint64 item);
    // The next unread item after (feed, item) in the pane's order, across feeds, wrapping
    // around once; nothing when every item is read. item 0 starts at the feed's top.
    std::optional<std::pair<qint64, qint64>> nextUnread(qint64 feed, qint64 item);

    // OPML 2.0 files: an import is one transaction (a bad file changes nothing and says
    // which line); the new feeds are fetched spread over the next minutes.
    StoreResult<ImportSummary> importFile(const QString &path);
    StoreResult<> exportFile(const QString &path);

    // Every followed feed now, as fast as the per-host and in-flight limits allow.
    void fetchAllNow();

signals:
    // The rows or the unread counts changed: only the row of that feed, or, for 0, any row
    // and which feeds are listed.
    void feedsChanged(qint64 feed);
    // A feed's stored items changed (a fetch stored new ones, or marks changed).
    void itemsChanged(qint64 feed);
    // A store failure in words, for the window to show once.
    void problem(const QString &text);
    // Once per round of fetches that brought new items: "3 new in Example News, 1 in
    // Podcast", for the desktop's notification.
    void newItems(const QString &text);

private:
    void onPolled(const PollResult &result);
    void endRoundWhenQuiet();
    void reload();
    // Brings one feed's row up to date from the store: that feed, or 0 when it had to list
    // them all again.
    qint64 refresh(qint64 feed);
    // The rows, and what the store said of each feed, from one listing.
    void setRows(const QList<FollowedFeed> &feeds);
    // Hands the feeds not polled yet to the poller, which spreads those due.
    void startPolling(const QList<FollowedFeed> &feeds);
    const FollowedFeed *keptFeed(qint64 feed) const;
    // A 2xx answer is decoded and parsed beside the window, then stored.
    void readAnswer(qint64 feed, const Answer &answer, const QDateTime &nextDue);
    // The digest of the items the feed's last stored fetch listed, as the store has them: the
    // first answer after a start is compared with it.
    QByteArray storedDigest(qint64 feed);
    // After a poll was stored: the store's error (empty when none) said, the rows brought up
    // to date.
    void settle(qint64 feed, const QString &storeError, bool itemsToo);

    Settings settings;
    Platform platform;
    FeedStore store;
    std::unique_ptr<FeedPoller> poller;
    QList<FeedRow> rows;
    QList<FollowedFeed> kept;
    // The feeds handed to the poller: all followed but the gone.
    QSet<qint64> polled;
    // The answer of each feed read last beside the window; only the latest is stored.
    QHash<qint64, quint64> readTickets;
    quint64 lastTicket = 0;
    // A digest of the items each feed's last stored fetch listed, this run.
    QHash<qint64, QByteArray> storedDigests;
    // New items stored by feed in the round of fetches under way.
    QHash<qint64, int> roundNew;
};

// The command-line forms: import a file into, or export the followed feeds of, the store at
// storePath. 0 on success; 1 with the reason (the file's line for a malformed import) in
// error.
int ImportFollowed(const QString &file, const QString &storePath, QString *error);
int ExportFollowed(const QString &file, const QString &storePath, QString *error);
