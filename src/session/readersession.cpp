// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/readersession.h"

#include "core/pumpedwait.h"
#include "core/tcpclient.h"
#include "core/textops.h"
#include "parsing/answerstatus.h"
#include "parsing/discovery.h"
#include "parsing/responsedecoder.h"
#include "retrieval/feedaddress.h"
#include "retrieval/request.h"
#include "session/directoryclient.h"
#include "session/readerview.h"
#include "session/savedaddress.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTime>
#include <QTimer>

namespace {

// An empty piece ends the capture after a wait of strictly more than this.
constexpr qint64 EmptyPieceWaitNs = 1'000'000'000;
// A header longer than this is not looked at for a redirect.
constexpr qsizetype LongestHead = 16384;
constexpr int MostRedirectsInARow = 5;
// The capture keeps at most this many pieces: later ones join the last, so the joined
// document stays whole.
constexpr qsizetype MostPieces = 1000;

constexpr int TicksPerPoll = 5;
constexpr int MostTicks = 6;
// Shorter addresses cannot name a feed, so they are never polled.
constexpr qsizetype LongestUnpolledAddress = 10;
constexpr qsizetype ShortestSavedAddress = 10;

// Long enough for the directory to take the request before the reader goes on.
constexpr double DirectoryWaitSeconds = 1.0;
constexpr double SplashSeconds = 2;
// A directory that has not answered a suggestion by then has not taken it.
constexpr qint64 SuggestionWaitMs = 10000;

// "10 minutes", "1 hour": whole units, rounded up, so a wait is never shown shorter.
QString WaitWords(qint64 seconds)
{
    const auto words = [](qint64 count, const char *unit) {
        return QStringLiteral("%1 %2%3")
            .arg(count)
            .arg(QLatin1String(unit))
            .arg(count == 1 ? QString() : QStringLiteral("s"));
    };
    if (seconds < 60)
        return words(seconds, "second");
    if (seconds < qint64(2) * 3600)
        return words((seconds + 59) / 60, "minute");
    return words((seconds + 3599) / 3600, "hour");
}

// xdg-open hands a link to whatever program claims its scheme, so a feed linking file:, smb:
// or a custom scheme could open local files or start other programs. Only web links go; a
// link without a scheme would be read as a file name, and one beginning with "-" as an
// option of the browser.
bool IsWebLink(const QString &link)
{
    const qsizetype colon = link.indexOf(u':');
    const QStringView scheme = QStringView(link).first(colon < 0 ? 0 : colon);
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 ||
           scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

// The body of a joined answer. The capture dropped the header's line breaks, so the header
// stands in it as long as it is without them.
QString BodyOf(const QString &joined, const QString &head)
{
    QString header = head.left(BodyStart(head));
    header.remove(u'\r');
    header.remove(u'\n');
    return joined.mid(header.size());
}

// The suggestion's address without its query, which repeats what the user already knows.
QUrl SuggestionPage(const QString &address)
{
    QUrl page = AbsoluteUrl(address);
    page.setQuery(QString());
    return page;
}

} // namespace

ReaderSession::ReaderSession(const Settings &settings, const Platform &platform, QObject *parent)
    : QObject(parent), settings(settings), platform(platform)
{
    pollTimer = new QTimer(this);
    pollTimer->setObjectName(QStringLiteral("pollTimer"));
    pollTimer->setInterval(PollInterval);
    pollTimer->start();

    client = platform.makeClient(this);
    client->setObjectName(QStringLiteral("client"));

    connect(pollTimer, &QTimer::timeout, this, &ReaderSession::pollTick);
    connect(client, &TcpClient::connected, this, &ReaderSession::sendRequest);
    connect(client, &TcpClient::dataArrival, this, &ReaderSession::captureChunk);
    connect(client, &TcpClient::closed, this, &ReaderSession::finishFetch);
    connect(client, &TcpClient::failed, this, &ReaderSession::connectionFailed);
}

ReaderSession::~ReaderSession() = default;

void ReaderSession::setView(ReaderView *newView)
{
    view = newView;
}

void ReaderSession::setChannel(const QString &title, const QString &channelDescription,
                               const QString &address)
{
    memory.channelTitle = title;
    writtenTitle = title;
    description = channelDescription;
    channelAt = address;
}

// Start-up and GO

void ReaderSession::start()
{
    pieces.clear();
    view->hideResults();
    TouchSavedAddress();
    if (!settings.StartFile.isEmpty()) {
        readStartFile(settings.StartFile);
        return;
    }
    if (!settings.StartAddress.isEmpty()) {
        // Saved by the fetch, as GO saves it.
        view->showAddress(settings.StartAddress);
        fetch();
        return;
    }
    const QString line = ReadSavedAddress();
    view->showAddress(line);
    if (line.size() < ShortestSavedAddress)
        view->showAddress(DirectoryListAddress(settings));
    fetch();
}

void ReaderSession::readStartFile(const QString &path)
{
    view->showAddress(QUrl::fromLocalFile(path).toString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        view->showFailure(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return;
    }
    // Read as an answer is: its XML declaration or byte-order mark names the encoding.
    ResponseDecoder decoder;
    QString text = decoder.decode(file.readAll());
    text += decoder.finish();
    text.remove(u'\r');
    text.remove(u'\n');
    pieces = {text};
    parseCapture();
}

void ReaderSession::fetch()
{
    ticks = 0;
    view->setGoEnabled(false);
    view->setBusy(true);
    emptyCapture();
    const QString address = view->address();
    WriteSavedAddress(address);
    redirectChain.clear();

    if (!HasPath(address)) {
        // Without a path the address is completed, not fetched: GO fetches it next time.
        view->showAddress(address + QStringLiteral("/feed.xml"));
        view->setGoEnabled(true);
        view->setBusy(false);
        return;
    }
    client->Close();
    if (!EndpointOf(address).supported) {
        pollUnderWay = false;
        view->setGoEnabled(true);
        view->setBusy(false);
        view->showFailure(
            QStringLiteral("Cannot fetch %1: only http and https addresses are read").arg(address));
        return;
    }
    connectClient(address);
}

void ReaderSession::setClientHost(const QString &host)
{
    client->SetRemoteHost(host);
    clientHostSet = true;
}

void ReaderSession::connectClient(const QString &address)
{
    const FeedEndpoint end = EndpointOf(address);
    setClientHost(end.host);
    client->SetRemotePort(end.port);
    client->SetSecure(end.secure);
    pollUnderWay = false;
    client->Connect();
}

void ReaderSession::emptyCapture()
{
    for (QString &piece : pieces)
        piece.clear();
}

// The exchange

void ReaderSession::sendRequest()
{
    view->showFetchStart(QTime::currentTime());
    view->hideResults();
    // Only the plain space goes; tabs and other white space stay in the address.
    view->showAddress(ReplaceAll(view->address(), QStringLiteral(" "), QString()));
    requestedAddress = view->address();
    answerHead.clear();
    answerHeadDone = false;
    // The one place a request is made. Validators go only with the address they came from.
    const bool same = requestedAddress == answeredAddress;
    client->SendData(FeedRequest(requestedAddress, same ? validators : Validators{}));
}

void ReaderSession::readAnswerHead(const QString &piece)
{
    if (answerHeadDone)
        return;
    answerHead += piece;
    answerHeadDone = answerHead.contains(QStringLiteral("\r\n\r\n")) ||
                     answerHead.contains(QStringLiteral("\n\n")) || answerHead.size() > LongestHead;
}

void ReaderSession::captureChunk()
{
    QString piece;
    const qint64 bytes = client->GetData(piece);

    // The header is kept with its line breaks, which the capture drops, so that a redirect
    // can be told from its status and Location lines.
    readAnswerHead(piece);

    // The line breaks leave the piece before it is stored: a piece that others join must
    // not be cleaned whole again for each of them, which grows slower with every piece.
    piece = ReplaceAll(piece, QStringLiteral("\n"), QString());
    piece = ReplaceAll(piece, QStringLiteral("\r"), QString());

    if (pieces.size() < MostPieces)
        pieces.append(piece);
    else
        pieces.last() += piece;

    // Judged by the bytes: a piece holding only part of a character is not empty.
    if (bytes > 0)
        return;

    // An empty piece: let events run (further pieces, the server's close) for a little
    // over a second, then parse whatever stands in the capture by then.
    PumpedWaitPast(EmptyPieceWaitNs);
    parseCapture();
}

void ReaderSession::finishFetch()
{
    client->Close();
    view->setGoEnabled(true);
    view->setBusy(false);
    if (!suggesting && followRedirect())
        return;
    parseCapture();
}

bool ReaderSession::followRedirect()
{
    const std::optional<QString> location = RedirectLocation(answerHead);
    if (!location)
        return false;
    return followMove(*location);
}

bool ReaderSession::followMove(const QString &location)
{
    const QUrl from = AbsoluteUrl(requestedAddress);
    const QUrl to = from.resolved(QUrl(location));
    const QString scheme = to.scheme();
    if (!to.isValid() || to.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return false;
    if (redirectChain.size() >= MostRedirectsInARow)
        return false;
    QStringList chain = redirectChain;
    chain << from.toString(QUrl::FullyEncoded);
    const QString target = to.toString(QUrl::FullyEncoded);
    if (chain.contains(target))
        return false;

    // The answer that moved is not parsed, and none of it may join the next document.
    pieces.clear();
    answerHead.clear();
    view->showAddress(target);
    fetch();
    redirectChain = chain;
    return true;
}

void ReaderSession::reportFailure(const QString &text)
{
    // A poll that fails leaves the list as it is, so a short outage does not wipe it.
    if (!pollUnderWay)
        view->showFailure(text);
}

void ReaderSession::connectionFailed()
{
    // A failed connection must not leave GO disabled and the pointer busy for good, and
    // nothing it delivered may join a later document.
    const QString failure = client->FailureText();
    client->Close();
    view->setGoEnabled(true);
    view->setBusy(false);
    pieces.clear();
    answerHead.clear();
    if (suggesting) {
        settleSuggestion(failure);
        return;
    }
    reportFailure(failure);
}

// The parse

void ReaderSession::parseCapture()
{
    QString joined = pieces.join(QString());
    pieces.clear();
    const std::optional<int> status = StatusCode(answerHead);
    QString head = answerHead;
    answerHead.clear();
    if (suggesting) {
        const std::optional<AnswerStatus> answer = StatusOf(head);
        if (answer && answer->code == 200)
            settleSuggestion(QStringLiteral("Thank you for your submission!"));
        else if (answer)
            settleSuggestion(FailureHeadline(SuggestionPage(requestedAddress), *answer));
        else
            settleSuggestion(QStringLiteral("The directory did not answer the suggestion."));
        return;
    }
    const bool sameAddress = requestedAddress == answeredAddress;
    if (status == 304 && sameAddress && !validators.isEmpty()) {
        // Nothing changed: the last answer is read again, so the list, the marks, the
        // alert and the time label go as for a feed that did not change.
        joined = answeredText;
        head = answeredHead;
    } else if (status == 200) {
        answeredAddress = requestedAddress;
        answeredText = joined;
        answeredHead = head;
        validators = ValidatorsOf(head);
    } else if (status == 429 || status == 503) {
        holdPolls(*status, head);
        // The poll hid the list when it went out; it comes back as it was.
        if (!pollUnderWay || !sameAddress)
            return;
        joined = answeredText;
        head = answeredHead;
    } else if (status && (*status < 200 || *status > 299)) {
        if (!readFailedAnswer(head, joined))
            return;
        head = answeredHead;
    }

    FeedParse parse = ParseFeed(joined, memory);
    // What is no feed shows its page, without the header.
    if (status && parse.shape == FeedParse::Shape::NoFeed && parse.otherText)
        parse.otherText = BodyOf(joined, head);
    // A page the user asked for that names its feed leads there, as a redirect would.
    if (status == 200 && !pollUnderWay && parse.shape != FeedParse::Shape::Channel) {
        const std::optional<QUrl> feed = DiscoveredFeed(joined, AbsoluteUrl(requestedAddress));
        if (feed && followMove(feed->toString(QUrl::FullyEncoded)))
            return;
    }
    memory = parse.memory;
    if (parse.channelTitle) {
        channelAt = view->address();
        writtenTitle = parse.writtenTitle.value_or(*parse.channelTitle);
    }
    if (parse.channelDescription)
        description = *parse.channelDescription;
    if (parse.channelLink)
        link = *parse.channelLink;
    if (parse.shape == FeedParse::Shape::Channel)
        itemList = parse.items;

    view->showParse(parse);
    if (parse.shape != FeedParse::Shape::Channel)
        return;
    if (parse.alert)
        alertChangedTitles(parse);
    else
        view->showIcon(ReaderView::Icon::Normal);
}

bool ReaderSession::readFailedAnswer(const QString &head, QString &joined)
{
    // The poll hid the list when it went out; the last answer brings it back as it was.
    if (pollUnderWay && requestedAddress == answeredAddress && !answeredText.isEmpty()) {
        joined = answeredText;
        return true;
    }
    const std::optional<AnswerStatus> answer = StatusOf(head);
    if (answer)
        view->showFailure(FailureHeadline(AbsoluteUrl(requestedAddress), *answer),
                          BodyOf(joined, head));
    return false;
}

void ReaderSession::holdPolls(int status, const QString &head)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::optional<qint64> wait = RetryAfterSeconds(head, now);
    if (wait)
        pollsHeldUntil = now.addSecs(*wait);
    else
        skipNextPoll = true;
    // A poll leaves the list as it is; the user is told only of a fetch they started.
    if (pollUnderWay)
        return;
    const QString host = AbsoluteUrl(requestedAddress).host();
    const QString text = wait ? QStringLiteral("%1 asks to wait %2 (%3)")
                                    .arg(host, WaitWords(*wait), QString::number(status))
                              : QStringLiteral("%1 asks to wait (%2)").arg(host).arg(status);
    view->showFailure(text);
}

void ReaderSession::alertChangedTitles(const FeedParse &parse)
{
    pollTimer->stop();
    view->showIcon(ReaderView::Icon::Alert);
    platform.beep();
    // Where a window icon goes unseen, a notice of the desktop still reaches the user.
    if (!platform.notify)
        return;
    constexpr qsizetype MostTitles = 5;
    QStringList titles;
    for (const FeedParse::Entry &entry : parse.entries) {
        // An untitled item has no words of its own for a notice.
        const QString &title = parse.items[entry.item].title;
        if (entry.changed && !title.isEmpty() && titles.size() < MostTitles)
            titles << title;
    }
    // Picking the notice brings the window back from behind others or from the task bar.
    const QPointer<ReaderSession> session(this);
    platform.notify(memory.channelTitle, titles, [session] {
        if (session && session->view)
            session->view->raiseWindow();
    });
}

// The list and the channel

void ReaderSession::showItem(qsizetype item)
{
    // A click acknowledges a new-item alert and starts the poll count afresh.
    view->showIcon(ReaderView::Icon::Normal);
    if (!pollTimer->isActive())
        pollTimer->start();
    ticks = 0;

    if (item >= 0 && item < itemList.size())
        view->showItem(itemList.at(item));
}

void ReaderSession::openItem(qsizetype item)
{
    const FeedItem chosen = itemList.value(item);
    // An entry of the directory's list names another feed: load it instead of browsing it.
    if (chosen.title.startsWith(u'+')) {
        view->showAddress(chosen.link);
        fetch();
        return;
    }
    if (!chosen.link.isEmpty())
        startBrowser(chosen.link);
}

void ReaderSession::visitChannel()
{
    startBrowser(link);
}

void ReaderSession::openLink(const QString &target)
{
    if (!target.isEmpty())
        startBrowser(target);
}

void ReaderSession::startBrowser(const QString &target)
{
    if (target.isEmpty()) {
        platform.startProgram(settings.Browser, {});
        return;
    }
    if (!IsWebLink(target)) {
        view->showDescription(QStringLiteral("This link was not opened: only http and https "
                                             "links are handed to the browser.\n\n") +
                                  target,
                              true);
        return;
    }
    platform.startProgram(settings.Browser, {target});
}

// Polling

void ReaderSession::pollTick()
{
    // A suggestion leaves the button disabled until the next tick.
    view->enableSuggest();
    ++ticks;
    if (ticks > MostTicks)
        ticks = 0;

    const bool longAddress = view->address().size() > LongestUnpolledAddress;
    const bool due = ticks >= TicksPerPoll;
    if (!longAddress || !due)
        return;

    ticks = 0;
    pollTimer->setInterval(PollInterval);
    if (skipNextPoll) {
        skipNextPoll = false;
        return;
    }
    if (pollsHeldUntil.isValid() && QDateTime::currentDateTimeUtc() < pollsHeldUntil)
        return;
    // The poll goes to the host and port last set, without closing first: an exchange still
    // under way is left to finish, and with no host yet there is nowhere to go.
    if (clientHostSet && client->IsIdle()) {
        pollUnderWay = true;
        redirectChain.clear();
        client->Connect();
    }
    view->enableSuggest();
}

// The directory client

void ReaderSession::fetchDirectoryList()
{
    view->showDirectoryWait(true);
    // The connect handler asks for whatever address stands in the box when the connection
    // opens.
    view->showAddress(DirectoryRequestAddress(settings));
    client->Close();
    connectClient(DirectoryRequestAddress(settings));
    PumpedWait(DirectoryWaitSeconds);
    view->showAddress(DirectoryListAddress(settings));
    fetch();
    view->showDirectoryWait(false);
}

void ReaderSession::suggestFeed()
{
    // An empty suggestion would only fill the directory's queue.
    if (channelAt.isEmpty()) {
        view->showMessage(QStringLiteral("Load a feed first"));
        return;
    }
    const QString userAddress = view->address();
    view->showSuggestSending(true);
    view->showAddress(SuggestionAddress(settings, writtenTitle, description, channelAt));
    // A fetch or poll still under way would keep the client from connecting; the fetch
    // below starts the user's feed anew anyway.
    if (!client->IsIdle())
        client->Close();
    suggesting = true;
    suggestionOutcome.clear();
    connectClient(view->address());
    // Only the directory's answer tells whether it took the suggestion.
    QElapsedTimer waited;
    waited.start();
    while (suggesting && waited.elapsed() < SuggestionWaitMs)
        DispatchPendingEvents(50);
    if (suggesting) {
        client->Close();
        settleSuggestion(QStringLiteral("The directory did not answer the suggestion."));
    }
    view->showMessage(suggestionOutcome);
    view->showAddress(userAddress);
    fetch();
    // The next tick of the poll timer enables the button again.
    view->showSuggestSending(false);
}

void ReaderSession::settleSuggestion(const QString &outcome)
{
    suggesting = false;
    suggestionOutcome = outcome;
}

// The exit

void ReaderSession::shutDown()
{
    client->Close();
    view->showExitSplash();
    // Events still run meanwhile: a due poll tick, a late answer from the server.
    PumpedWait(SplashSeconds);
    platform.endProgram();
}
