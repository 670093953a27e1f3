// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/readersession.h"

#include "parsing/discovery.h"
#include "parsing/responsedecoder.h"
#include "session/directoryclient.h"
#include "session/readerview.h"
#include "session/savedaddress.h"

#include <QFile>
#include <QFutureWatcher>
#include <QTime>
#include <QtConcurrent>

namespace {

constexpr int TicksPerPoll = 5;
constexpr int MostTicks = 6;
// Shorter addresses cannot name a feed, so they are never polled.
constexpr qsizetype LongestUnpolledAddress = 10;
constexpr qsizetype ShortestSavedAddress = 10;
// Larger answers are read beside the window: decoding and parsing them takes tens of ms.
constexpr qsizetype LargestAnswerReadAtOnce = qsizetype(8) * 1024 * 1024;

// Long enough for the directory to take the request before the reader asks for the list.
constexpr int DirectoryWaitMs = 1000;
constexpr int SplashMs = 2000;
// A directory that has not answered a suggestion by then has not taken it.
constexpr int SuggestionWaitMs = 10000;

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

// The text of an answer's body as the parser and the window read it.
QString BodyText(const Answer &answer)
{
    ResponseDecoder decoder;
    return JoinLines(decoder.decodeAnswer(answer.head, answer.body));
}

} // namespace

ReaderSession::ReaderSession(const Settings &settings, const Platform &platform, QObject *parent)
    : QObject(parent), settings(settings), platform(platform)
{
    pollTimer = new QTimer(this);
    pollTimer->setObjectName(QStringLiteral("pollTimer"));
    pollTimer->setInterval(PollInterval);
    pollTimer->start();
    // A coarse timer may fire up to 5 % early; the splash and the directory's second may not.
    for (QTimer *wait : {&directoryWait, &suggestionWait, &splashWait}) {
        wait->setSingleShot(true);
        wait->setTimerType(Qt::PreciseTimer);
    }

    connect(pollTimer, &QTimer::timeout, this, &ReaderSession::pollTick);
    connect(&directoryWait, &QTimer::timeout, this, [this] {
        fetchAddress(DirectoryListAddress(this->settings));
        view->showDirectoryWait(false);
    });
    connect(&suggestionWait, &QTimer::timeout, this, [this] {
        settleSuggestion(QStringLiteral("The directory did not answer the suggestion."));
    });
    connect(&splashWait, &QTimer::timeout, this, [this] { this->platform.endProgram(); });
}

ReaderSession::~ReaderSession() = default;

void ReaderSession::setView(ReaderView *newView)
{
    view = newView;
}

// Start-up and GO

void ReaderSession::start()
{
    view->hideResults();
    TouchSavedAddress();
    if (!settings.startFile.isEmpty()) {
        readStartFile(settings.startFile);
        return;
    }
    if (!settings.startAddress.isEmpty()) {
        // Saved by the fetch, as GO saves it.
        fetchAddress(settings.startAddress);
        return;
    }
    const QString line = ReadSavedAddress();
    fetchAddress(line.size() < ShortestSavedAddress ? DirectoryListAddress(settings) : line);
}

void ReaderSession::readStartFile(const QString &path)
{
    const QString address = QUrl::fromLocalFile(path).toString();
    current = FeedAddress::read(address);
    view->showAddress(address);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        view->showFailure(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return;
    }
    // Read as an answer is: its XML declaration or byte-order mark names the encoding.
    ResponseDecoder decoder;
    QString text = decoder.decode(file.readAll());
    text += decoder.finish();
    text = JoinLines(std::move(text));
    showText(text, ParseFeed(text, memory, current.absolute()), {address, 0, false, false, {}});
}

void ReaderSession::fetch()
{
    fetchAddress(view->address());
}

void ReaderSession::addressEdited(const QString &typed)
{
    // GO stays disabled for the address under way, and takes another one at once.
    if (feedFetch && !polling)
        view->setGoEnabled(FeedAddress::read(typed).text() != current.text());
}

void ReaderSession::abandonFetch()
{
    if (!feedFetch)
        return;
    const bool poll = polling;
    endFeedFetch();
    view->setGoEnabled(true);
    view->setBusy(false);
    if (!poll)
        view->showFailure(QStringLiteral("Stopped fetching %1").arg(current.text()));
}

void ReaderSession::fetchAddress(const QString &typed)
{
    ticks = 0;
    ++readTicket;
    view->showAddress(typed);
    view->setGoEnabled(false);
    view->setBusy(true);
    WriteSavedAddress(typed);
    endFeedFetch();

    const FeedAddress address = FeedAddress::read(typed);
    if (!address.hasHost()) {
        // Nothing names a host: the address is completed, not fetched.
        current = FeedAddress::read(typed + QStringLiteral("/feed.xml"));
        view->showAddress(typed + QStringLiteral("/feed.xml"));
        view->setGoEnabled(true);
        view->setBusy(false);
        return;
    }
    current = address;
    startFeedFetch(false);
}

void ReaderSession::endFeedFetch()
{
    if (!feedFetch)
        return;
    feedFetch->abort();
    feedFetch->deleteLater();
    feedFetch = nullptr;
}

FeedExchange *ReaderSession::makeExchange(const FeedAddress &address)
{
    auto *exchange = new FeedExchange(address, platform.makeClient, this);
    exchange->setDeadline(settings.wholeTimeoutMs);
    connect(exchange, &FeedExchange::requestSent, this, &ReaderSession::showRequest);
    return exchange;
}

void ReaderSession::startFeedFetch(bool poll, bool discovered)
{
    FeedExchange *exchange = makeExchange(current);
    exchange->setMemory(&answers);
    connect(exchange, &FeedExchange::requestSent, this, [this] {
        // Only the plain space goes; a poll leaves what the user is typing alone.
        if (!polling)
            view->showAddress(current.text());
    });
    connect(exchange, &FeedExchange::moved, this, &ReaderSession::onMoved);
    connect(exchange, &FeedExchange::finished, this, &ReaderSession::onFeedAnswer);
    connect(exchange, &FeedExchange::failed, this, &ReaderSession::onFeedFailure);
    feedFetch = exchange;
    polling = poll;
    fetchDiscovered = discovered;
    exchange->start();
}

void ReaderSession::showRequest()
{
    view->showFetchStart(QTime::currentTime());
    // A poll leaves what is read in place; only what it brings that is new changes it.
    if (!(polling && sender() == feedFetch))
        view->hideResults();
}

void ReaderSession::onMoved(const FeedAddress &to)
{
    // The feed lives there now: the box shows it and it is saved, as GO would.
    ticks = 0;
    current = to;
    view->showAddress(to.text());
    WriteSavedAddress(to.text());
}

void ReaderSession::onFeedFailure(const FetchFailure &failure)
{
    const bool poll = polling;
    endFeedFetch();
    view->setGoEnabled(true);
    view->setBusy(false);
    // A poll that fails leaves the list as it is, so a short outage does not wipe it.
    if (!poll)
        view->showFailure(failure.headline, JoinLines(failure.page));
}

// The answer

void ReaderSession::onFeedAnswer(const Answer &answer)
{
    const bool poll = polling;
    const bool discovered = fetchDiscovered;
    endFeedFetch();
    view->setGoEnabled(true);
    view->setBusy(false);

    const int status = answer.status.code;
    if (status == 429 || status == 503) {
        holdPolls(answer, poll);
        return;
    }
    // A poll that brings nothing new changes nothing on screen: the selection and the
    // description being read stay.
    if (poll && (answer.notModified || (status != 0 && !answer.status.success())))
        return;
    if (status != 0 && !answer.status.success()) {
        view->showFailure(FailureHeadline(answer.address.url(), answer.status), BodyText(answer));
        return;
    }
    readAnswer(answer, poll, discovered);
}

void ReaderSession::readAnswer(const Answer &answer, bool poll, bool discovered)
{
    const QString address = answer.address.text();
    const int status = answer.status.code;
    QString notice;
    if (answer.cutAtLimit)
        notice = QStringLiteral("This feed was cut at 64 MB: what came before that is shown.");
    else if (answer.cutShort)
        notice = QStringLiteral("%1 broke off its answer: what came before that is shown.")
                     .arg(answer.address.host());
    const QString key = answer.address.absolute();
    if (answer.body.size() < LargestAnswerReadAtOnce) {
        const QString text = BodyText(answer);
        showText(text, ParseFeed(text, memory, key), {address, status, poll, discovered, notice});
        return;
    }
    // A large answer is decoded and parsed beside the window, which keeps answering; a fetch
    // started meanwhile makes this one's outcome stale.
    struct Read
    {
        QString text;
        FeedParse parse;
    };
    const quint64 ticket = ++readTicket;
    // GO is free meanwhile; the pointer says the answer is still being read.
    view->setBusy(true);
    auto *watcher = new QFutureWatcher<Read>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, ticket, shown = Shown{address, status, poll, discovered, notice}] {
                watcher->deleteLater();
                if (ticket != readTicket)
                    return;
                view->setBusy(false);
                const Read read = watcher->result();
                showText(read.text, read.parse, shown);
            });
    // The answer rides in the task itself, which is moved, never copied, to its thread.
    watcher->setFuture(QtConcurrent::run(
        [held = answer, earlier = memory, channel = key]() mutable {
            Read read;
            // The bytes are not needed once they are text: they go as they are decoded.
            ResponseDecoder decoder;
            read.text = JoinLines(decoder.decodeAnswer(held.head, std::move(held.body)));
            held = Answer{};
            read.parse = ParseFeed(read.text, earlier, channel);
            return read;
        }));
}

void ReaderSession::showText(const QString &text, FeedParse parse, const Shown &shown)
{
    const QString &address = shown.address;
    const int status = shown.status;
    const bool poll = shown.poll;
    const bool discovered = shown.discovered;
    // A document with no channel title and no item says nothing a reader can show; a titled
    // channel without items is an empty feed.
    if (parse.shape != FeedParse::Shape::NoFeed && !parse.channelTitled && parse.items.isEmpty()) {
        FeedParse page;
        page.otherText = text;
        page.memory = memory;
        parse = std::move(page);
    } else if (parse.shape == FeedParse::Shape::NoFeed && parse.otherText)
        parse.otherText = text;
    // A page the user asked for that names its feed leads there, once.
    if (status == 200 && !poll && !discovered && parse.shape == FeedParse::Shape::NoFeed) {
        const std::optional<QUrl> feed = DiscoveredFeed(text, FeedAddress::read(address).url());
        const FeedAddress target =
            feed ? FeedAddress::read(feed->toString(QUrl::FullyEncoded)) : FeedAddress();
        if (feed && target.fetchable() && target.hasHost() &&
            target.absolute() != FeedAddress::read(address).absolute()) {
            onMoved(target);
            view->setGoEnabled(false);
            view->setBusy(true);
            startFeedFetch(false, true);
            return;
        }
    }
    // A poll that brings the same items of the same channel, titled as before, changes
    // nothing on screen.
    if (poll && parse.shape == FeedParse::Shape::Channel && !parse.memory.channelChanged &&
        parse.memory.seenKeys == memory.seenKeys &&
        parse.memory.seenTitles == memory.seenTitles) {
        return;
    }
    memory = parse.memory;
    if (parse.channelTitle) {
        channelAt = address;
        writtenTitle = parse.writtenTitle.value_or(*parse.channelTitle);
        // The description is the channel's own: one without any is suggested without one.
        description = parse.channelDescription.value_or(QString());
    } else if (parse.channelDescription) {
        description = *parse.channelDescription;
    }
    if (parse.channelLink)
        link = *parse.channelLink;
    if (parse.shape == FeedParse::Shape::Channel)
        itemList = parse.items;

    view->showParse(parse);
    if (parse.shape != FeedParse::Shape::Channel)
        return;
    if (!shown.notice.isEmpty())
        view->showNotice(shown.notice);
    else if (parse.itemsLeftOut > 0)
        view->showNotice(QStringLiteral("This feed has %1 items: the first %2 are listed.")
                             .arg(parse.items.size() + parse.itemsLeftOut)
                             .arg(parse.items.size()));
    if (parse.alert)
        alertChangedTitles(parse);
    else
        view->showIcon(ReaderView::Icon::Normal);
}

void ReaderSession::holdPolls(const Answer &answer, bool poll)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::optional<qint64> wait = answer.retryAfterSeconds(now);
    const QString &heldHost = answer.address.host();
    if (wait)
        pollsHeldUntil.insert(heldHost, now.addSecs(*wait));
    else
        skipNextPoll.insert(heldHost);
    // A poll leaves the list as it is; the user is told only of a fetch they started.
    if (poll)
        return;
    const int status = answer.status.code;
    const QString text = wait ? QStringLiteral("%1 asks to wait %2 (%3)")
                                    .arg(heldHost, WaitWords(*wait), QString::number(status))
                              : QStringLiteral("%1 asks to wait (%2)").arg(heldHost).arg(status);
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
        fetchAddress(chosen.link);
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
        platform.startProgram(settings.browser, {});
        return;
    }
    if (!IsWebLink(target)) {
        view->showDescription(QStringLiteral("This link was not opened: only http and https "
                                             "links are handed to the browser.\n\n") +
                                  target,
                              true);
        return;
    }
    platform.startProgram(settings.browser, {target});
}

// Polling

void ReaderSession::pollTick()
{
    // A suggestion leaves the button disabled until the next tick.
    view->enableSuggest();
    ++ticks;
    if (ticks > MostTicks)
        ticks = 0;

    const bool longAddress = current.text().size() > LongestUnpolledAddress;
    const bool due = ticks >= TicksPerPoll;
    if (!longAddress || !due)
        return;

    ticks = 0;
    pollTimer->setInterval(PollInterval);
    if (skipNextPoll.remove(current.host()))
        return;
    const QDateTime heldUntil = pollsHeldUntil.value(current.host());
    if (heldUntil.isValid()) {
        if (QDateTime::currentDateTimeUtc() < heldUntil)
            return;
        pollsHeldUntil.remove(current.host());
    }
    // A fetch still under way is left to finish, and an address with no host goes nowhere.
    if (!feedFetch && current.hasHost() && !suggestion)
        startFeedFetch(true);
    view->enableSuggest();
}

// The directory client

void ReaderSession::fetchDirectoryList()
{
    view->showDirectoryWait(true);
    // The list is made on request; the fetch a second later finds it ready.
    endFeedFetch();
    if (listRequest)
        listRequest->abort();
    listRequest = makeExchange(FeedAddress::read(DirectoryRequestAddress(settings)));
    FeedExchange *request = listRequest;
    connect(request, &FeedExchange::finished, request, &QObject::deleteLater);
    connect(request, &FeedExchange::failed, request, &QObject::deleteLater);
    request->start();
    directoryWait.start(DirectoryWaitMs);
}

void ReaderSession::suggestFeed()
{
    // An empty suggestion would only fill the directory's queue.
    if (channelAt.isEmpty()) {
        view->showMessage(QStringLiteral("Load a feed first"));
        return;
    }
    if (suggestion)
        return;
    suggestedFrom = current.text();
    view->showSuggestSending(true);
    // The user's feed is fetched anew once the suggestion is settled.
    endFeedFetch();
    suggestion = makeExchange(
        FeedAddress::read(SuggestionAddress(settings, writtenTitle, description, channelAt)));
    suggestion->setFollowMoves(false);
    connect(suggestion, &FeedExchange::finished, this, [this](const Answer &answer) {
        if (answer.status.code == 200) {
            settleSuggestion(QStringLiteral("Thank you for your submission!"));
            return;
        }
        if (answer.status.code == 0) {
            settleSuggestion(QStringLiteral("The directory did not answer the suggestion."));
            return;
        }
        // The query repeats what the user already knows.
        QUrl page = answer.address.url();
        page.setQuery(QString());
        settleSuggestion(FailureHeadline(page, answer.status));
    });
    connect(suggestion, &FeedExchange::failed, this,
            [this](const FetchFailure &failure) { settleSuggestion(failure.headline); });
    suggestionWait.start(SuggestionWaitMs);
    suggestion->start();
}

void ReaderSession::settleSuggestion(const QString &outcome)
{
    suggestionWait.stop();
    if (suggestion) {
        suggestion->abort();
        suggestion->deleteLater();
        suggestion = nullptr;
    }
    view->setGoEnabled(true);
    view->setBusy(false);
    view->showMessage(outcome);
    fetchAddress(suggestedFrom);
    // The next tick of the poll timer enables the button again.
    view->showSuggestSending(false);
}

// The exit

void ReaderSession::shutDown()
{
    endFeedFetch();
    for (FeedExchange *exchange : {listRequest.data(), suggestion.data()}) {
        if (exchange)
            exchange->abort();
    }
    suggestionWait.stop();
    directoryWait.stop();
    view->showExitSplash();
    // Events still run meanwhile: a due poll tick keeps its course.
    splashWait.start(SplashMs);
}
