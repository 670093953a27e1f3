// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/routes.h"

#include "routes/page.h"
#include "search.h"
#include "store.h"
#include "suggestion.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrl>
#include <algorithm>

namespace {

constexpr std::string_view ContentSecurityPolicy =
    "default-src 'none'; style-src 'self'; img-src 'none'; form-action 'self'; "
    "frame-ancestors 'none'; base-uri 'none'";

Reply HtmlReply(unsigned status, const std::string &html)
{
    Reply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = std::make_shared<const std::string>(html);
    return reply;
}

Reply StyleReply(const Request &request)
{
    static const auto sheet = std::make_shared<const std::string>(StyleSheet);
    static const std::string etag =
        '"' +
        QCryptographicHash::hash(QByteArray::fromStdString(*sheet), QCryptographicHash::Sha1)
            .toHex()
            .left(16)
            .toStdString() +
        '"';
    Reply reply;
    reply.contentType = "text/css; charset=utf-8";
    reply.body = sheet;
    ApplyValidators(reply, request, {etag, {}}, "max-age=86400");
    return reply;
}

// One value of a query string, as a form sends it (+ for a space, percent-encoded UTF-8).
QString QueryValue(std::string_view query, std::string_view key)
{
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (pair.size() > key.size() && pair.substr(0, key.size()) == key &&
            pair[key.size()] == '=') {
            QByteArray raw(pair.data() + key.size() + 1, qsizetype(pair.size() - key.size() - 1));
            raw.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
        }
    }
    return {};
}

// The reason of a refused suggestion, for a person who filled in the form.
QString SuggestionInWords(const QString &message)
{
    static const std::pair<QString, QString> fields[] = {
        {QStringLiteral("L "), QStringLiteral("The feed address ")},
        {QStringLiteral("T "), QStringLiteral("The title ")},
        {QStringLiteral("D "), QStringLiteral("The description ")},
    };
    for (const auto &[key, words] : fields) {
        if (message.startsWith(key))
            return words + message.mid(key.size()) + u'.';
    }
    const QString sentence = message.left(1).toUpper() + message.mid(1);
    return sentence.endsWith(u'.') ? sentence : sentence + u'.';
}

// Whether the client takes gzip (RFC 9110 12.5.3): named, or "*", with a weight above 0.
bool AcceptsGzip(std::string_view header)
{
    while (!header.empty()) {
        const size_t comma = header.find(',');
        std::string_view item = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        const size_t semicolon = item.find(';');
        const QByteArray coding =
            QByteArray(item.data(), qsizetype(item.substr(0, semicolon).size())).trimmed().toLower();
        if (coding != "gzip" && coding != "x-gzip" && coding != "*")
            continue;
        if (semicolon == std::string_view::npos)
            return true;
        const QByteArray parameter =
            QByteArray(item.data() + semicolon + 1, qsizetype(item.size() - semicolon - 1))
                .trimmed()
                .toLower();
        if (!parameter.startsWith("q="))
            return true;
        bool ok = false;
        const double weight = parameter.mid(2).toDouble(&ok);
        if (ok && weight > 0)
            return true;
    }
    return false;
}

// A prebuilt document of the web as it lies in memory, compressed when the client takes it.
Reply ReadyReply(const std::shared_ptr<const WebDocuments::Built> &built,
                 const ReadyDocument &document, std::string_view contentType,
                 const Request &request, ListClock &clock, const std::string &kind)
{
    Reply reply;
    reply.contentType = contentType;
    const bool gzip = !document.gzip.empty() && AcceptsGzip(request.acceptEncoding);
    // Shares the build's life: no request copies it.
    reply.body = std::shared_ptr<const std::string>(built, gzip ? &document.gzip : &document.plain);
    reply.file = gzip ? document.gzipFile : document.plainFile;
    if (gzip)
        reply.headers.emplace_back("Content-Encoding", "gzip");
    reply.headers.emplace_back("Vary", "Accept-Encoding");
    // Each encoding is a representation of its own, with a tag of its own.
    ApplyValidators(reply, request,
                    ListValidators(clock, built->version, gzip ? kind + "-gzip" : kind));
    return reply;
}

} // namespace

Routes::Routes(const Settings &settings, DatabaseWorker &database, FeedDocuments &documents,
               WebDocuments &webDocuments, VisitCounter &visits)
    : settings(settings), database(database), documents(documents),
      webDocuments(webDocuments), visits(visits), limit(settings.hourlyLimit)
{}

void Routes::handle(const Request &request, const HttpServer::Respond &respond)
{
    // Every answer may be shown by a browser: it runs nothing, loads nothing from elsewhere,
    // is framed nowhere and names no page it was reached from.
    route(request, [respond](Reply reply) {
        reply.headers.emplace_back("Content-Security-Policy", std::string(ContentSecurityPolicy));
        reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
        reply.headers.emplace_back("Referrer-Policy", "no-referrer");
        if (reply.status == 429 || reply.status == 503) {
            bool told = false;
            for (const auto &[name, value] : reply.headers)
                told = told || name == "Retry-After";
            if (!told)
                reply.headers.emplace_back("Retry-After",
                                           reply.status == 429 ? "3600" : "10");
        }
        respond(std::move(reply));
    });
}

void Routes::route(const Request &request, const HttpServer::Respond &respond)
{
    if (request.method != "GET" && request.method != "HEAD")
        return respond(TextReply(405, QStringLiteral("only GET and HEAD are answered here")));
    if (request.path == QLatin1String("/feedlist.xml"))
        return respond(feedListXml(request));
    if (request.path == QLatin1String("/new.xml"))
        return respond(newXml(request));
    if (request.path == QLatin1String("/feedlist.php"))
        return respond(feedListPhp(request));
    if (request.path == QLatin1String("/feedadd.php"))
        return feedAdd(request, respond);
    if (request.path == QLatin1String("/"))
        return page(request, respond);
    if (request.path == QLatin1String("/style.css"))
        return respond(StyleReply(request));
    if (request.path == QLatin1String("/feeds.opml"))
        return respond(feedList(request, true));
    if (request.path == QLatin1String("/feeds.json"))
        return respond(feedList(request, false));
    if (request.path == QLatin1String("/suggest"))
        return suggestPage(request, respond);
    respond(TextReply(404, QStringLiteral("no such page here")));
}

Reply Routes::feedListXml(const Request &request)
{
    FeedDocuments::Document document = documents.get(FeedDocuments::Kind::List, request.origin);
    const qint64 version = document.version;
    Reply reply = DocumentReply(std::move(document));
    ApplyValidators(reply, request, ListValidators(clock, version, "list"));
    return reply;
}

Reply Routes::newXml(const Request &request)
{
    FeedDocuments::Document document =
        documents.get(FeedDocuments::Kind::NewFeeds, request.origin);
    const qint64 version = document.version;
    Reply reply = DocumentReply(std::move(document));
    ApplyValidators(reply, request, ListValidators(clock, version, "new"));
    return reply;
}

Reply Routes::feedListPhp(const Request &request)
{
    // Counted per day, nothing about the visitor kept, and written later in a batch: the
    // answer never waits for the database. A HEAD is no visit; nor is a flood of them.
    Reply reply = TextReply(200, QStringLiteral("Welcome to the feed directory."));
    if (request.method != "GET")
        return reply;
    if (visitPace.take(request.client, std::chrono::steady_clock::now()))
        visits.count(QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate));
    else
        reply.delay = std::chrono::seconds(1);
    return reply;
}

void Routes::feedAdd(const Request &request, const HttpServer::Respond &respond)
{
    // A HEAD must change nothing, and what a suggestion answers depends on storing it.
    if (request.method != "GET") {
        Reply reply = TextReply(405, QStringLiteral("a suggestion is made with GET"));
        reply.allow = "GET";
        return respond(reply);
    }
    suggest(request, [respond](unsigned status, const QString &message) {
        respond(TextReply(status, message));
    });
}

void Routes::suggest(const Request &request, const SuggestionAnswer &answer)
{
    const Result<Suggestion> suggestion = ParseSuggestion(request.query);
    if (!suggestion)
        return answer(400, suggestion.failure().cause);
    if (IsOwnAddress(suggestion->address, request.origin, settings.channel.link))
        return answer(400, QStringLiteral("L is this directory's own address, not a feed to list"));
    if (database.readOnly())
        return answer(503, QStringLiteral("the directory takes no suggestions now"));
    if (!limit.take(request.client, std::chrono::steady_clock::now()))
        return answer(429, QStringLiteral("too many suggestions from this address; "
                                          "try again in an hour"));
    const bool approveAll = settings.approveAll;
    database.submit(
        // Listed at once with approveAll: the list is built again after the commit, before
        // the client hears so.
        [suggestion = *suggestion, approveAll](Store &store) {
            return store.suggest(suggestion.address, suggestion.title, suggestion.description,
                                 approveAll, NowMilliseconds());
        },
        [answer, approveAll, client = request.client, this](const Result<> &stored) {
            if (!stored) {
                limit.giveBack(client);
                return answer(503,
                              QStringLiteral("the suggestion could not be stored; try again later"));
            }
            answer(200, approveAll ? QStringLiteral("Thank you: the feed is listed.")
                                   : QStringLiteral("Thank you: the feed waits for approval."));
        });
}

void Routes::suggestPage(const Request &request, const HttpServer::Respond &respond)
{
    if (request.method != "GET") {
        Reply reply = TextReply(405, QStringLiteral("a suggestion is made with GET"));
        reply.allow = "GET";
        return respond(reply);
    }
    suggest(request, [respond, channel = settings.channel](unsigned status,
                                                             const QString &message) {
        Reply reply = HtmlReply(status, WriteSuggestionAnswer(channel, status == 200,
                                                              SuggestionInWords(message)));
        reply.headers.emplace_back("Cache-Control", "no-store");
        respond(std::move(reply));
    });
}

void Routes::page(const Request &request, const HttpServer::Respond &respond)
{
    std::shared_ptr<const WebDocuments::Built> built = webDocuments.current();
    if (!built)
        return respond(HtmlReply(503, WriteSuggestionAnswer(
                                          settings.channel, false,
                                          QStringLiteral("The list is not available yet; try "
                                                         "again in a few seconds."))));
    const QString query = QueryValue(request.query, "q").simplified().left(200);
    QStringList words = SearchWords(query);
    if (words.isEmpty())
        return respond(ReadyReply(built, built->page, "text/html; charset=utf-8", request, clock,
                                  "page"));
    words = words.mid(0, MaxSearchWords);
    // The answer is a function of the words and the list: a client that has it is told so
    // without a search.
    const Validators validators = ListValidators(
        clock, built->version,
        "search-" + QCryptographicHash::hash(words.join(u' ').toUtf8(), QCryptographicHash::Sha1)
                        .toHex()
                        .left(16)
                        .toStdString());
    Reply unchanged = HtmlReply(200, {});
    ApplyValidators(unchanged, request, validators);
    if (unchanged.status == 304)
        return respond(std::move(unchanged));

    // All from the build in memory, on this thread: the entries were written with the index.
    const SearchIndex::Found hits = built->index.find(words, SearchFeeds);
    const qsizetype count = qsizetype(hits.places.size());
    std::string html = WritePageTop(settings.channel, query, count, hits.more);
    std::size_t size = html.size() + built->resultsBottom.size();
    for (const std::uint32_t place : hits.places)
        size += built->index.entrySize(place);
    html.reserve(size);
    for (const std::uint32_t place : hits.places)
        built->index.appendEntry(html, place);
    html += count > 0 ? built->resultsBottom : WritePageBottom(0);
    Reply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = std::make_shared<const std::string>(std::move(html));
    // The request's validators were checked before the search.
    ApplyValidators(reply, Request{}, validators);
    respond(std::move(reply));
}

Reply Routes::feedList(const Request &request, bool opml)
{
    const std::shared_ptr<const WebDocuments::Built> built = webDocuments.current();
    if (!built)
        return TextReply(503, QStringLiteral("the list is not available yet; try again in a few "
                                             "seconds"));
    return opml ? ReadyReply(built, built->opml, "text/x-opml; charset=utf-8", request, clock,
                             "opml")
                : ReadyReply(built, built->json, "application/json", request, clock, "json");
}

Reply DocumentReply(std::shared_ptr<const std::string> document)
{
    if (!document)
        return TextReply(503, QStringLiteral("the directory's storage is not available"));
    Reply reply;
    reply.contentType = "application/rss+xml; charset=utf-8";
    reply.body = std::move(document);
    return reply;
}

Reply DocumentReply(FeedDocuments::Document document)
{
    Reply reply = DocumentReply(std::move(document.text));
    if (reply.status == 200) {
        reply.places = std::move(document.places);
        reply.inserted = std::move(document.origin);
    }
    return reply;
}

bool IsOwnAddress(const QString &address, const QString &origin, const QString &link)
{
    static const QStringList pages = {
        QString(),                    QStringLiteral("/"),
        QStringLiteral("/feedlist.xml"), QStringLiteral("/new.xml"),
        QStringLiteral("/feedlist.php"), QStringLiteral("/feedadd.php"),
        QStringLiteral("/feeds.opml"),   QStringLiteral("/feeds.json"),
        QStringLiteral("/suggest"),      QStringLiteral("/style.css")};
    const QUrl url(address);
    if (!pages.contains(url.path()))
        return false;
    const QString host = url.host();
    return host.compare(QUrl(origin).host(), Qt::CaseInsensitive) == 0 ||
           (!link.isEmpty() && host.compare(QUrl(link).host(), Qt::CaseInsensitive) == 0);
}
