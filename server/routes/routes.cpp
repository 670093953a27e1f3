// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/routes.h"

#include "routes/page.h"
#include "search.h"
#include "store.h"
#include "suggestion.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrl>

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

// What a later answer needs of a request whose views end with the handler.
class RequestValidators
{
public:
    explicit RequestValidators(const Request &request)
        : ifNoneMatch(request.ifNoneMatch), ifModifiedSince(request.ifModifiedSince)
    {}
    Request request() const
    {
        Request kept;
        kept.ifNoneMatch = ifNoneMatch;
        kept.ifModifiedSince = ifModifiedSince;
        return kept;
    }

private:
    std::string ifNoneMatch;
    std::string ifModifiedSince;
};

} // namespace

Routes::Routes(const Settings &settings, DatabaseWorker &database, DatabaseWorker &web,
               FeedDocuments &documents, WebDocuments &webDocuments, VisitCounter &visits)
    : settings(settings), database(database), web(web), documents(documents),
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
        return feedLists(request, respond, true);
    if (request.path == QLatin1String("/feeds.json"))
        return feedLists(request, respond, false);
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
    const std::shared_ptr<const WebDocuments::Built> built = webDocuments.page();
    if (!built)
        return respond(HtmlReply(503, WriteSuggestionAnswer(
                                          settings.channel, false,
                                          QStringLiteral("The list is not available yet; try "
                                                         "again in a few seconds."))));
    const QString query = QueryValue(request.query, "q").simplified().left(200);
    QStringList words = SearchWords(query);
    if (words.isEmpty()) {
        Reply reply = HtmlReply(200, {});
        reply.body = std::shared_ptr<const std::string>(built, &built->text);
        ApplyValidators(reply, request, ListValidators(clock, built->version, "page"));
        return respond(std::move(reply));
    }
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
    auto found = std::make_shared<QList<FeedRow>>();
    web.submit(
        [words, found](Store &store) -> Result<> {
            Result<QList<FeedRow>> rows = store.search(words, SearchFeeds + 1);
            if (!rows)
                return rows.failure();
            *found = std::move(*rows);
            return Done{};
        },
        [respond, found, query, validators,
         channel = settings.channel](const Result<> &searched) {
            if (!searched)
                return respond(HtmlReply(
                    503, WriteSuggestionAnswer(channel, false,
                                               QStringLiteral("The search is not available "
                                                              "now; try again in a few "
                                                              "seconds."))));
            PageContent content;
            content.query = query;
            content.more = found->size() > SearchFeeds;
            content.feeds = found->mid(0, SearchFeeds);
            Reply reply = HtmlReply(200, WritePage(channel, content));
            // The request's validators were checked before the search.
            ApplyValidators(reply, Request{}, validators);
            respond(std::move(reply));
        });
}

void Routes::feedLists(const Request &request, const HttpServer::Respond &respond, bool opml)
{
    auto current = [this, opml] { return opml ? webDocuments.opml() : webDocuments.json(); };
    auto serve = [this, opml, request = RequestValidators(request),
                  respond](const std::shared_ptr<const WebDocuments::Built> &built) {
        if (!built)
            return respond(
                TextReply(503, QStringLiteral("the directory's storage is not available")));
        Reply reply;
        reply.contentType = opml ? "text/x-opml; charset=utf-8" : "application/json";
        reply.body = std::shared_ptr<const std::string>(built, &built->text);
        ApplyValidators(reply, request.request(),
                        ListValidators(clock, built->version, opml ? "opml" : "json"));
        respond(std::move(reply));
    };
    const auto page = webDocuments.page();
    if (const auto built = current(); built && page && built->version >= page->version)
        return serve(built);
    // Built once after each change, by the first request that asks; those behind it in the
    // web's queue find it built.
    web.submit([this](Store &store) { return webDocuments.buildLists(store); },
               [serve, current](const Result<> &) { serve(current()); });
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
