// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/routes.h"
#include "suggestion.h"

#include <QXmlStreamWriter>
#include <algorithm>

namespace {

// The reader shows at most 500 items; the first is the feed of new arrivals.
constexpr int MaxListedFeeds = 499;
constexpr int NewestCount = 50;

// Empty text still comes out as a start and an end tag (never <x/>), which is what a reader
// that searches for both tags needs.
void WriteText(QXmlStreamWriter &xml, const QString &name, const QString &text)
{
    xml.writeTextElement(name, XmlSafe(text));
}

void WriteItem(QXmlStreamWriter &xml, const QString &title, const QString &link,
               const QString &description)
{
    xml.writeStartElement(QStringLiteral("item"));
    WriteText(xml, QStringLiteral("title"), title);
    WriteText(xml, QStringLiteral("link"), link);
    WriteText(xml, QStringLiteral("description"), description);
    xml.writeEndElement();
    xml.writeCharacters(QStringLiteral("\n"));
}

// Writes the frame both documents share and calls items while the channel element is open. The
// callback must close each element it starts, because the two end calls after it are meant for
// channel and rss.
std::string Document(const ChannelSettings &channel, const QString &origin, const QString &title,
                     const QString &description,
                     const std::function<void(QXmlStreamWriter &)> &items)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    // No indentation: the reader reads only the first 100000 characters after the channel
    // tag, and should find as many feeds there as it can. One line per item stays readable.
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("rss"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("channel"));
    WriteText(xml, QStringLiteral("title"), title);
    WriteText(xml, QStringLiteral("link"), channel.link.isEmpty() ? origin + u'/' : channel.link);
    WriteText(xml, QStringLiteral("description"), description);
    xml.writeCharacters(QStringLiteral("\n"));
    items(xml);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes.toStdString();
}

} // namespace

std::string BuildFeedList(const ChannelSettings &channel, const QString &origin,
                          const QList<FeedRow> &listed)
{
    // A copy, as the caller's list is const and is sorted and cut below.
    QList<FeedRow> sorted = listed;
    // Sorted here rather than in SQL, so SQLite and PostgreSQL collations agree.
    std::stable_sort(sorted.begin(), sorted.end(), [](const FeedRow &a, const FeedRow &b) {
        // Titles that differ only in case count as equal and are ordered by id, so the order does
        // not depend on how the rows came in: "News" with id 3 stands before "news" with id 7.
        const int order = a.title.compare(b.title, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.id < b.id;
    });
    // Cut after sorting, so the feeds left out are the last by title. Of 600 feeds 499 stay, and
    // with the fixed item below the reader gets 500.
    if (sorted.size() > MaxListedFeeds)
        sorted.resize(MaxListedFeeds);
    return Document(channel, origin, channel.title, channel.description,
                    [&](QXmlStreamWriter &xml) {
                        // Written ahead of the loop and outside the sort, so it stays first
                        // whatever the titles are.
                        WriteItem(xml, QStringLiteral("+New in this directory"),
                                  origin + QStringLiteral("/new.xml"),
                                  QStringLiteral("The feeds this directory listed last."));
                        for (const FeedRow &feed : sorted)
                            WriteItem(xml, u'+' + feed.title, feed.address, feed.description);
                    });
}

// Neither sorts nor cuts: the rows must come newest first and already limited, as FeedCache::get()
// asks the store for NewestCount of them.
std::string BuildNewFeeds(const ChannelSettings &channel, const QString &origin,
                          const QList<FeedRow> &newest)
{
    return Document(channel, origin, QStringLiteral("New in ") + channel.title,
                    QStringLiteral("The feeds this directory listed last, newest first."),
                    [&](QXmlStreamWriter &xml) {
                        for (const FeedRow &feed : newest)
                            WriteItem(xml, u'+' + feed.title, feed.address, feed.description);
                    });
}

// A version below 0 makes the next get() ask the store at once, even within the second it
// otherwise waits. Documents already handed out live on through their shared pointers.
void FeedCache::invalidate()
{
    const std::lock_guard lock(mutex);
    version = -1;
    built[0].clear();
    built[1].clear();
}

// Holds the mutex from the version check to the insert, so callers that come at the same time wait
// for one build instead of each making their own. Returns nullptr as soon as a needed read from
// the store fails.
std::shared_ptr<const std::string> FeedCache::get(Kind kind, const QString &origin, Store &store,
                                                  const ChannelSettings &channel)
{
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex);
    // The version is asked for about once a second at most, so a change can show that much late:
    // after a check at 10.0 s, a request at 10.4 s uses the known version and one at 11.2 s asks
    // again. A failed check does not set the time, so the next call tries again.
    if (version < 0 || now - checked > std::chrono::seconds(1)) {
        const std::optional<qint64> current = store.listVersion();
        if (!current)
            return nullptr;
        checked = now;
        // A new version makes the documents of both kinds stale, for each origin.
        if (*current != version) {
            version = *current;
            built[0].clear();
            built[1].clear();
        }
    }
    // Keyed by origin because the origin is written into the text itself, in the channel link and
    // the link to /new.xml.
    auto &documents = built[kind == Kind::List ? 0 : 1];
    if (const auto found = documents.constFind(origin); found != documents.constEnd())
        return *found;
    // Each host name a client asks by gets its own copy; a few are plenty.
    if (documents.size() >= 16)
        documents.clear();
    std::shared_ptr<const std::string> document;
    if (kind == Kind::List) {
        const auto listed = store.listed();
        if (!listed)
            return nullptr;
        document = std::make_shared<const std::string>(BuildFeedList(channel, origin, *listed));
    } else {
        const auto newest = store.newest(NewestCount);
        if (!newest)
            return nullptr;
        document = std::make_shared<const std::string>(BuildNewFeeds(channel, origin, *newest));
    }
    // Reached only with a finished document, so a failed read leaves nothing in the cache.
    documents.insert(origin, document);
    return document;
}

Reply Routes::feedList(const Request &request, FeedCache::Kind kind)
{
    Store *connection = store();
    const auto document =
        connection ? cache.get(kind, request.origin, *connection, settings.channel) : nullptr;
    // No document while there is a connection means that a read from the store failed, so that
    // connection is given up; without a connection there is none to drop.
    if (!document) {
        if (connection)
            dropStore();
        return TextReply(503, QStringLiteral("the directory's storage is not available"));
    }
    Reply reply;
    reply.contentType = "application/rss+xml; charset=utf-8";
    reply.body = document;
    return reply;
}
