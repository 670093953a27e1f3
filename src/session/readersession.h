// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform.h"
#include "core/settings.h"
#include "parsing/feedparser.h"
#include "retrieval/answer.h"
#include "retrieval/feedaddress.h"
#include "retrieval/feedexchange.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class ReaderView;

// The reader's work without its window: it starts an exchange for each fetch, poll and
// directory request, decides what each answer or failure means, and tells the view what to
// show. The exchanges do the network's work; the view only shows.
class ReaderSession : public QObject
{
    Q_OBJECT

public:
    ReaderSession(const Settings &settings, const Platform &platform, QObject *parent = nullptr);
    ~ReaderSession() override;

    // The view is told everything from here on; it must outlive the session or be replaced.
    void setView(ReaderView *view);

    // What the user and the program start.
    // Fetches the address given on the command line, or brings back the saved address and
    // fetches it, or the directory's list; a feed file given on the command line is read once.
    void start();
    // GO: fetches what the user typed in the address box.
    void fetch();
    // The user changed what the address box holds.
    void addressEdited(const QString &typed);
    // Escape: the fetch under way is left at once.
    void abandonFetch();
    // A click on an entry (or a key that moves the selection): shows the item's description
    // and acknowledges the alert. item is the entry's item, -1 for none.
    void showItem(qsizetype item);
    // A double click: a directory entry is fetched, any other item's link opened.
    void openItem(qsizetype item);
    void visitChannel();
    // A link picked in the description: to the browser, if it is a web link.
    void openLink(const QString &link);
    // The directory client: asks the directory to make its list, fetches the list a second
    // later, and suggests the current feed to it.
    void fetchDirectoryList();
    void suggestFeed();
    // One tick of the poll timer; every fifth one fetches the address again.
    void pollTick();
    // The exit: every exchange ended, the splash shown for two seconds, the program ended.
    void shutDown();

    // What the last parses left, for the view and for tests.
    const QList<FeedItem> &items() const { return itemList; }
    const ParseMemory &kept() const { return memory; }
    QString channelLink() const { return link; }
    QString channelDescription() const { return description; }
    QString channelAddress() const { return channelAt; }
    int pollTicks() const { return ticks; }
    // The address the reader is on, as the address box shows it.
    QString address() const { return current.text(); }

private:
    // Shows typed in the address box, saves it and fetches it, as GO does.
    void fetchAddress(const QString &typed);
    // Starts the exchange for the current address: a fetch the user started, or a poll.
    void startFeedFetch(bool poll, bool discovered = false);
    // An exchange for address with the deadline, whose request shows as every fetch's does.
    FeedExchange *makeExchange(const FeedAddress &address);
    // Any connection's request went out: the time and the results as at every fetch.
    void showRequest();
    void onMoved(const FeedAddress &to);
    void onFeedAnswer(const Answer &answer);
    // Reads the answer chosen to be shown: at once, or beside the window when it is large.
    void readAnswer(const Answer &answer, bool poll, bool discovered);
    void onFeedFailure(const FetchFailure &failure);
    // Reads a feed file from disk and shows it as an answer; nothing is saved or polled.
    void readStartFile(const QString &path);
    // What a parse is shown as: where the text came from, its answer's status (0 for
    // none), whether a poll or a followed feed link fetched it, and a line to add about it.
    struct Shown
    {
        QString address;
        int status = 0;
        bool poll = false;
        bool discovered = false;
        QString notice;
    };
    void showText(const QString &text, FeedParse parse, const Shown &shown);
    // A 429 or 503: polls wait as long as the server asks (or skip once when it does not
    // say), and a fetch the user started says so.
    void holdPolls(const Answer &answer, bool poll);
    // The suggestion's answer came, its exchange failed, or its time ran out.
    void settleSuggestion(const QString &outcome);
    // Shows the new-item alert: icon, beep, and a notice of the desktop.
    void alertChangedTitles(const FeedParse &parse);
    void startBrowser(const QString &link);
    void endFeedFetch();

    static constexpr int PollInterval = 60000;

    Settings settings;
    Platform platform;
    ReaderView *view = nullptr;
    QTimer *pollTimer = nullptr;
    QTimer directoryWait;
    QTimer suggestionWait;
    QTimer splashWait;

    // The address the reader is on: what GO last asked for, or where it moved.
    FeedAddress current;
    int ticks = 0;

    // The fetch or poll under way, the directory's list request, the suggestion.
    QPointer<FeedExchange> feedFetch;
    bool polling = false;
    // The fetch goes to a feed a page named: it is not looked for again.
    bool fetchDiscovered = false;
    QPointer<FeedExchange> listRequest;
    QPointer<FeedExchange> suggestion;
    // The address to come back to once the suggestion is settled.
    QString suggestedFrom;

    // The last full answer: a 304 reads as it, and so does a poll that gets no new one.
    AnswerMemory answers;
    // Counts the answers read beside the window; only the latest may be shown.
    quint64 readTicket = 0;

    // What the parses left.
    QList<FeedItem> itemList;
    ParseMemory memory;
    QString link;
    QString description;
    QString channelAt;
    // The channel's title as the feed wrote it, for the directory.
    QString writtenTitle;

    // Polls of a host wait until then after it asked them to; one poll is skipped when it did
    // not say how long. Other hosts are polled as ever.
    QHash<QString, QDateTime> pollsHeldUntil;
    QSet<QString> skipNextPoll;
};
