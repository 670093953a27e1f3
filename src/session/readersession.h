// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform.h"
#include "core/settings.h"
#include "parsing/feedparser.h"

#include "retrieval/request.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;
class ReaderView;
class TcpClient;

// The reader's work without its window: one fetch at a time through the client, from the
// request to the parse, the redirects, the poll, the directory client and the exit. It owns
// everything a fetch knows; the view only shows what it is told.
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
    // GO: fetches the address in the address box.
    void fetch();
    // A click on an entry (or a key that moves the selection): shows the item's description
    // and acknowledges the alert. item is the entry's item, -1 for none.
    void showItem(qsizetype item);
    // A double click: a directory entry is fetched, any other item's link opened.
    void openItem(qsizetype item);
    void visitChannel();
    // A link picked in the description: to the browser, if it is a web link.
    void openLink(const QString &link);
    // The directory client: fetches the directory's list after asking it to make one, and
    // suggests the current feed to it.
    void fetchDirectoryList();
    void suggestFeed();
    // One tick of the poll timer; every fifth one fetches the address again.
    void pollTick();
    // The exit: the connection closed, the splash shown for two seconds, the program ended.
    void shutDown();

    // What the last parses left, for the view and for tests.
    const QList<FeedItem> &items() const { return itemList; }
    const ParseMemory &kept() const { return memory; }
    QString channelLink() const { return link; }
    QString channelDescription() const { return description; }
    QString channelAddress() const { return channelAt; }
    int pollTicks() const { return ticks; }
    // The pieces of the answer under way, line breaks removed.
    const QStringList &capture() const { return pieces; }

    // For tests that start from a given moment of the session.
    void setPollTicks(int value) { ticks = value; }
    void setCapture(const QStringList &value) { pieces = value; }
    void setChannel(const QString &title, const QString &description, const QString &address);
    void setChannelLink(const QString &value) { link = value; }

    // The client's events.
    void sendRequest();
    void captureChunk();
    void finishFetch();
    void connectionFailed();
    // Joins the capture and parses it, as when the server closes.
    void parseCapture();

private:
    // Every path that aims the client at a host goes through here, so a poll knows whether
    // there is a host to go to at all.
    void setClientHost(const QString &host);
    // Aims the client at the scheme, host and port of an address and starts connecting, for
    // a fetch the user started; the caller closes first.
    void connectClient(const QString &address);
    // Reads a feed file from disk and parses it as an answer; nothing is saved or polled.
    void readStartFile(const QString &path);
    // Empties every piece of the capture, keeping their number.
    void emptyCapture();
    // The start of an answer up to the end of its header, line breaks kept.
    void readAnswerHead(const QString &piece);
    // Fetches the address an answer moved to, as GO would; false when the answer is to be
    // parsed instead (no redirect, too many in a row, a loop, another scheme).
    bool followRedirect();
    // Fetches the address an answer points to, resolved against the one asked for, as GO
    // would: at most five moves in a row, never back to an address of the chain.
    bool followMove(const QString &location);
    // A 429 or 503: polls wait as long as the server asks (or skip once when it does not
    // say), and a fetch the user started says so.
    void holdPolls(int status, const QString &head);
    // A fetch failed: a poll's failure changes nothing on screen, a fetch the user started
    // says why.
    void reportFailure(const QString &text);
    // An answer that is no success, and no redirect followed: a fetch says what happened,
    // a poll of the same address reads the last answer again. False when there is nothing
    // to parse.
    bool readFailedAnswer(const QString &head, QString &joined);
    // The suggestion's answer came, or its connection failed: what to tell the user.
    void settleSuggestion(const QString &outcome);
    // Shows the new-item alert: icon, beep, and a notice of the desktop.
    void alertChangedTitles(const FeedParse &parse);
    void startBrowser(const QString &link);

    static constexpr int PollInterval = 60000;

    Settings settings;
    Platform platform;
    ReaderView *view = nullptr;
    TcpClient *client = nullptr;
    QTimer *pollTimer = nullptr;

    // The fetch under way.
    bool clientHostSet = false;
    bool pollUnderWay = false;
    // The address of the request under way, spaces removed.
    QString requestedAddress;
    QString answerHead;
    bool answerHeadDone = false;
    // The addresses that redirected to the one under way, in order.
    QStringList redirectChain;
    QStringList pieces;
    int ticks = 0;

    // What the parses left.
    QList<FeedItem> itemList;
    ParseMemory memory;
    QString link;
    QString description;
    QString channelAt;
    // The channel's title as the feed wrote it, for the directory.
    QString writtenTitle;

    // A suggestion under way, and what its answer said.
    bool suggesting = false;
    QString suggestionOutcome;

    // The last full answer and its validators: a 304 for the same address is read as this
    // text, and so is a poll the server asked to wait.
    QString answeredAddress;
    QString answeredText;
    QString answeredHead;
    Validators validators;

    // Polls wait until then after a server asked them to; one poll is skipped when it did
    // not say how long.
    QDateTime pollsHeldUntil;
    bool skipNextPoll = false;
};
