// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/feedparser.h"

#include "core/textops.h"
#include "parsing/getbetween.h"
#include "parsing/itemdate.h"
#include "parsing/xmltext.h"

#include <QSet>
#include <QStringBuilder>
#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr qsizetype KeptAfterItem = 5000;
// The description box shows its text as one line (the capture drops every line break), and
// laying out megabytes of one line stops the window for minutes. An answer that is no feed,
// and the text of a channel without items, are cut to this length.
constexpr qsizetype ShownOfOtherText = 100000;

constexpr QChar TagStart = u'<'; // a QChar, so the search is the character search
constexpr QStringView CrLf = u"\r\n";
constexpr QStringView ChangedMark = u"\u00BB\u00BB";
constexpr QStringView SameMark = u"...";
constexpr QStringView NoLink = u"( no link )";
constexpr QStringView AtomNamespace = u"http://www.w3.org/2005/Atom";

// Where the values of one kind of feed stand. Names are upper case with their "<", as the
// tags are compared.
struct Dialect
{
    QStringView container; // the element whose header is read
    QStringView itemOpen;
    QStringView itemClose;
    QStringView headerDescription;
    QStringView itemDescription;
    QStringView itemFallbackDescription; // read when the item has no itemDescription
    QStringView itemId;
    QStringView itemDate;
    QStringView itemOtherDate; // read when the item has no itemDate
    QStringView itemEnclosure;
    // Atom: the link is the href of an alternate link tag, the enclosure a link tag too,
    // and texts say in a type attribute how they are read.
    bool linkIsHref;
};

constexpr Dialect Rss{u"<CHANNEL",    u"<ITEM",           u"</ITEM", u"DESCRIPTION",
                      u"DESCRIPTION", u"CONTENT:ENCODED", u"GUID",   u"PUBDATE",
                      u"DC:DATE",     u"ENCLOSURE",       false};
constexpr Dialect Atom{u"<FEED",   u"<ENTRY",  u"</ENTRY",   u"SUBTITLE", u"SUMMARY", u"CONTENT",
                       u"ID",      u"PUBLISHED", u"UPDATED", u"LINK",     true};

enum Value
{
    Title,
    Description,
    FallbackDescription,
    Link,
    // Items only
    Id,
    Date,
    OtherDate,
    EnclosureTag,
    ValueCount
};
constexpr int HeaderValues = Id;

// Every tag the parser looks for begins with "<", so a scan only tries the places of "<",
// found by a fast character search, and compares the tag there as UpperText would upper-case
// the text. No upper-cased copy of the response is made: a 20 MB answer is gone through once,
// and a large feed costs little more than finding its "<" characters. CDATA sections and
// comments are passed over whole, so nothing in them counts as a tag.
struct ValueTags
{
    struct Found
    {
        qsizetype open;    // "<" of the first opening tag, -1 when absent
        qsizetype openEnd; // right after its ">"
        qsizetype close;   // "<" of the first closing tag, -1 when absent
    };
    struct Names
    {
        QString open;  // "<TITLE"
        QString close; // "</TITLE"
    };

    std::array<Names, ValueCount> names;
    // The first letter of each name, 0 for none: with nine names to look for, most tags are
    // told apart by it alone.
    std::array<char16_t, ValueCount> openLetter{};
    std::array<char16_t, ValueCount> closeLetter{};
    std::array<Found, ValueCount> at;
    const Dialect &dialect;

    ValueTags(const Dialect &d, bool header) : dialect(d)
    {
        const QStringView base[ValueCount] = {u"TITLE",
                                              header ? d.headerDescription : d.itemDescription,
                                              d.itemFallbackDescription,
                                              u"LINK",
                                              d.itemId,
                                              d.itemDate,
                                              d.itemOtherDate,
                                              d.itemEnclosure};
        for (int v = 0; v < (header ? HeaderValues : ValueCount); ++v) {
            if (base[v].isEmpty() || (header && v == FallbackDescription))
                continue;
            names[v].open = QStringLiteral("<") + base[v].toString();
            openLetter[v] = base[v][0].unicode();
            // An enclosure is an empty element: its tag alone is read.
            if (v != EnclosureTag) {
                names[v].close = QStringLiteral("</") + base[v].toString();
                closeLetter[v] = base[v][0].unicode();
            }
        }
    }

    // Scans text from from on. A header scan (items false) ends at the first item's opening
    // tag, whose position it returns. An item scan begins the item at its first opening tag,
    // and ends after its closing tag: it returns where the item begins and sets itemEnd to the
    // end of the closing tag. -1 when the scan reaches the end of text instead.
    qsizetype scan(QStringView text, qsizetype from, bool items, qsizetype &itemEnd)
    {
        at.fill({-1, -1, -1});
        qsizetype itemStart = -1;
        for (qsizetype p = text.indexOf(TagStart, from); p >= 0;
             p = text.indexOf(TagStart, p + 1)) {
            const QStringView rest = text.sliced(p);
            if (rest.size() < 2)
                break;
            if (rest[1] == u'!') {
                const qsizetype hidden = EndOfHiddenMarkup(text, p);
                if (hidden >= 0)
                    p = hidden - 1;
                continue;
            }
            if (rest[1] == u'/') {
                if (items) {
                    const qsizetype length = ClosingTagLength(rest, dialect.itemClose);
                    if (length > 0) {
                        itemEnd = p + length;
                        return itemStart >= 0 ? itemStart : from;
                    }
                }
                // The letter after "</" rules out most names before any is compared whole.
                const char16_t letter = rest.size() > 2 ? UpperUnit(rest[2].unicode()) : 0;
                for (int v = 0; v < ValueCount; ++v) {
                    if (at[v].close < 0 && closeLetter[v] == letter &&
                        ClosingTagLength(rest, names[v].close) > 0)
                        at[v].close = p;
                }
                continue;
            }
            if (StartsWithName(rest, dialect.itemOpen)) {
                if (!items)
                    return p;
                if (itemStart < 0) {
                    // What stands between two items belongs to neither.
                    itemStart = p;
                    at.fill({-1, -1, -1});
                }
                continue;
            }
            const char16_t letter = UpperUnit(rest[1].unicode());
            for (int v = 0; v < ValueCount; ++v) {
                if (at[v].open >= 0 || openLetter[v] != letter)
                    continue;
                const qsizetype end = opening(text, p, Value(v));
                if (end >= 0)
                    at[v] = {p, end, at[v].close};
            }
        }
        return -1;
    }

    // Where the opening tag of v that begins at p ends, or -1 when none begins there.
    qsizetype opening(QStringView text, qsizetype p, Value v) const
    {
        if (names[v].open.isEmpty() || !StartsWithName(text.sliced(p), names[v].open))
            return -1;
        const qsizetype end = EndOfTag(text, p);
        if (end >= 0 && v == Link && dialect.linkIsHref) {
            // The first link that leads to the page itself: rel "alternate" or none.
            const auto rel = AttributeOf(text.sliced(p, end - p), u"rel");
            if (rel && *rel != u"alternate")
                return -1;
        }
        if (end >= 0 && v == EnclosureTag && dialect.linkIsHref &&
            AttributeOf(text.sliced(p, end - p), u"rel") != u"enclosure")
            return -1;
        return end;
    }

    // The header or item ends at end: an opening tag that only ends beyond it (its ">" hidden
    // in a quoted value that runs past the end) is none, and the next one counts. Rare, and
    // only in broken markup, so the search starts again only then.
    void endAt(QStringView text, qsizetype end)
    {
        const QStringView part = text.first(end);
        for (int v = 0; v < ValueCount; ++v) {
            if (at[v].openEnd <= end)
                continue;
            const qsizetype after = at[v].open + 1;
            at[v].open = at[v].openEnd = -1;
            for (qsizetype p = part.indexOf(TagStart, after); p >= 0;
                 p = part.indexOf(TagStart, p + 1)) {
                const qsizetype hidden = EndOfHiddenMarkup(part, p);
                if (hidden >= 0) {
                    p = hidden - 1;
                    continue;
                }
                const qsizetype tagEnd = opening(part, p, Value(v));
                if (tagEnd >= 0) {
                    at[v].open = p;
                    at[v].openEnd = tagEnd;
                    break;
                }
            }
        }
    }

    bool has(Value v) const
    {
        if ((v == Link && dialect.linkIsHref) || v == EnclosureTag)
            return at[v].open >= 0;
        return at[v].close >= 0;
    }

    // Both tags of v, in order, so what stands between them is its value.
    bool whole(Value v) const { return at[v].open >= 0 && at[v].close >= at[v].openEnd; }

    // Where the value v stands in answer, whose text is text, for decoding when shown.
    FeedText kept(const QString &answer, Value v) const
    {
        FeedText kept;
        const Found &f = at[v];
        kept.answer = answer;
        kept.tagStart = f.open;
        kept.tagLength = f.openEnd - f.open;
        if (v != EnclosureTag) {
            kept.start = f.openEnd;
            kept.length = f.close - f.openEnd;
        }
        return kept;
    }

    // GetBetween for one value, on the part of text that begins at start (the header or
    // the item), before decoding; opening gets the opening tag, empty when absent.
    QStringView raw(QStringView text, qsizetype start, Value v, QStringView &opening) const
    {
        const Found &f = at[v];
        if (f.open < 0) {
            opening = {};
            // An absent opening tag counts as position 0: the cut starts at its length.
            return RawBetween(text.sliced(start), 0, names[v].open.size() + 1, f.close - start + 1);
        }
        opening = text.sliced(f.open, f.openEnd - f.open);
        return RawBetween(text.sliced(start), f.open - start + 1, opening.size(),
                          f.close - start + 1);
    }

    QString value(QStringView text, qsizetype start, Value v) const
    {
        if (v == Link && dialect.linkIsHref) {
            const QStringView tag = text.sliced(at[v].open, at[v].openEnd - at[v].open);
            return AttributeOf(tag, u"href").value_or(QString());
        }
        QStringView opening;
        const QStringView r = raw(text, start, v, opening);
        return ValueText(opening, r);
    }
};

void readHeader(QStringView text, qsizetype start, const ValueTags &tags, QStringView address,
                FeedParse &result)
{
    ParseMemory &memory = result.memory;
    if (tags.has(Title)) {
        const QString written = tags.value(text, start, Title);
        const QString title = UpperText(written);
        result.writtenTitle = written;
        if (address.isEmpty()) {
            // Titles differing only in case name the same channel.
            memory.channelChanged = memory.channelTitle.isEmpty() || title != memory.channelTitle;
        } else {
            // Two feeds may share a title; an address names one channel.
            memory.channelChanged = memory.channelAddress != address;
            memory.channelAddress = address.toString();
        }
        memory.channelTitle = title;
        result.channelTitle = title;
    }
    if (tags.has(Description))
        result.channelDescription = tags.value(text, start, Description);
    if (tags.has(Link))
        result.channelLink = tags.value(text, start, Link);
    // Only the poll schedule reads it, once a header: a search of its own keeps it out of
    // the scan every item goes through.
    const qsizetype ttl = text.indexOf(u"<ttl>", start, Qt::CaseInsensitive);
    const qsizetype ttlEnd = ttl < 0 ? -1 : text.indexOf(u"</ttl>", ttl, Qt::CaseInsensitive);
    bool read = false;
    const int minutes =
        ttlEnd < 0 ? 0 : text.sliced(ttl + 5, ttlEnd - ttl - 5).trimmed().toInt(&read);
    if (read && minutes > 0)
        result.ttlMinutes = minutes;
}

// What an item is known by from one fetch to the next: its guid or Atom id, else its link,
// else its title.
const QString &ItemKey(const FeedItem &item)
{
    if (!item.id.isEmpty())
        return item.id;
    return item.link.isEmpty() ? item.title : item.link;
}

// The items of the last fetch of the same channel. Mostly the same items stand at the same
// places, so each is first looked for at its own place; only when that fails are the earlier
// items put in a set.
struct EarlierItems
{
    const QStringList &keys;
    const QStringList &titles;
    QSet<QString> pairs; // key and title joined, built at the first miss
    bool indexed = false;

    static QString joined(const QString &key, const QString &title)
    {
        return key % QChar(u'\0') % title;
    }

    bool had(qsizetype place, const QString &key, const QString &title)
    {
        if (place < keys.size() && keys[place] == key && titles[place] == title)
            return true;
        if (!indexed) {
            pairs.reserve(keys.size());
            for (qsizetype i = 0; i < keys.size(); ++i)
                pairs.insert(joined(keys[i], titles.value(i)));
            indexed = true;
        }
        return pairs.contains(joined(key, title));
    }
};

void readItem(const QString &answer, QStringView text, qsizetype start, const ValueTags &tags,
              EarlierItems *earlier, FeedParse &result)
{
    FeedItem &item = result.items.emplaceBack();
    const bool atom = tags.dialect.linkIsHref;
    if (tags.has(Title)) {
        QStringView opening;
        const QStringView raw = tags.raw(text, start, Title, opening);
        item.title = ValueText(opening, raw);
        if (atom) {
            const auto type = AttributeOf(opening, u"type");
            item.titleFormat = type == u"html" || type == u"xhtml" ? TextFormat::Html
                                                                   : TextFormat::Plain;
        }
    }
    if (tags.has(Link))
        item.link = tags.value(text, start, Link);
    if (tags.whole(Id))
        item.id = tags.value(text, start, Id).trimmed();

    // An item is new when the last fetch of the channel did not have it, or had it with
    // another title; where it stands in the list does not count.
    const QString &key = ItemKey(item);
    const bool changed = earlier && !earlier->had(result.items.size() - 1, key, item.title);
    if (changed)
        result.titlesChanged = true;
    result.memory.seenKeys.append(key);
    result.memory.seenTitles.append(item.title);
    result.entries.append(
        {(changed ? ChangedMark : SameMark) % item.title, result.items.size() - 1, changed});

    // Where the description stands, decoded only when it is asked for.
    const Value which = tags.has(Description)           ? Description
                        : tags.has(FallbackDescription) ? FallbackDescription
                                                        : ValueCount;
    if (which != ValueCount) {
        QStringView opening;
        const QStringView raw = tags.raw(text, start, which, opening);
        FeedText &summary = item.summary;
        summary.answer = answer;
        // An empty value may be a view of nothing rather than of the answer.
        summary.start = raw.isEmpty() ? 0 : raw.data() - answer.constData();
        summary.length = raw.size();
        summary.tagStart = opening.isEmpty() ? summary.start : opening.data() - answer.constData();
        summary.tagLength = opening.size();
    }
    item.linked = tags.has(Link);

    // The fuller of the two descriptions (the summary or the whole article), kept where it
    // stands: decoding and laying it out is for the one item shown.
    const bool both = tags.whole(Description) && tags.whole(FallbackDescription);
    const Value fuller = both ? (tags.at[FallbackDescription].close - tags.at[FallbackDescription].openEnd >
                                         tags.at[Description].close - tags.at[Description].openEnd
                                     ? FallbackDescription
                                     : Description)
                         : tags.whole(Description)         ? Description
                         : tags.whole(FallbackDescription) ? FallbackDescription
                                                           : ValueCount;
    if (fuller != ValueCount) {
        item.body = tags.kept(answer, fuller);
        // RSS content:encoded is HTML by its definition; a description says nothing.
        item.body.stated = atom                            ? TextFormat::Plain
                           : fuller == FallbackDescription ? TextFormat::Html
                                                           : TextFormat::Unstated;
        item.body.typed = atom;
    }
    if (tags.whole(Date) || tags.whole(OtherDate))
        item.date = tags.kept(answer, tags.whole(Date) ? Date : OtherDate);
    if (tags.has(EnclosureTag)) {
        item.enclosure = tags.kept(answer, EnclosureTag);
        item.enclosure.typed = atom;
    }
}

// Every pass runs, so the text after the last item is settled as it always was. Each pass
// reads the next item wherever it ends: no window limits how long an item is.
void readItems(const QString &answer, qsizetype from, const Dialect &dialect,
               EarlierItems *earlier, int mostItems, FeedParse &result)
{
    const QStringView text(answer);
    ValueTags tags(dialect, false);
    bool exhausted = false;
    for (int pass = 1; pass <= mostItems; ++pass) {
        if (exhausted) {
            result.otherText = QString();
            continue;
        }
        qsizetype itemEnd = -1;
        const qsizetype itemStart = tags.scan(text, from, true, itemEnd);
        if (itemStart < 0) {
            // The first pass that finds no item shows what follows the last one.
            result.otherText =
                text.sliced(from).left(pass == 1 ? ShownOfOtherText : KeptAfterItem).toString();
            exhausted = true;
            continue;
        }
        tags.endAt(text, itemEnd);
        readItem(answer, text.first(itemEnd), itemStart, tags, earlier, result);
        from = itemEnd;
    }
    // The items past the bound are counted, so that the reader can say how many it left out.
    if (!exhausted) {
        ValueTags rest(dialect, false);
        qsizetype itemEnd = -1;
        while (rest.scan(text, from, true, itemEnd) >= 0 && itemEnd > from) {
            ++result.itemsLeftOut;
            from = itemEnd;
        }
    }
}

// The first element named upperName outside CDATA sections and comments, from from on:
// its "<", -1 when there is none.
qsizetype findElement(QStringView text, qsizetype from, QStringView upperName)
{
    for (qsizetype p = text.indexOf(TagStart, from); p >= 0; p = text.indexOf(TagStart, p + 1)) {
        const qsizetype hidden = EndOfHiddenMarkup(text, p);
        if (hidden >= 0)
            p = hidden - 1;
        else if (StartsWithName(text.sliced(p), upperName))
            return p;
    }
    return -1;
}

// Which kind of feed the text is: RSS or RDF wherever "<RSS" or "<RDF" stands; otherwise
// Atom when its first feed element declares the Atom namespace, as only a root can.
const Dialect *recognise(QStringView all)
{
    qsizetype feed = -1;
    for (qsizetype p = all.indexOf(TagStart); p >= 0; p = all.indexOf(TagStart, p + 1)) {
        const QStringView rest = all.sliced(p);
        if (StartsWithUpper(rest, u"<RSS") || StartsWithUpper(rest, u"<RDF"))
            return &Rss;
        if (feed < 0 && StartsWithName(rest, Atom.container))
            feed = p;
    }
    if (feed < 0)
        return nullptr;
    const qsizetype end = EndOfTag(all, feed);
    if (end < 0 || AttributeOf(all.sliced(feed, end - feed), u"xmlns") != AtomNamespace)
        return nullptr;
    return &Atom;
}

} // namespace

FeedParse ParseFeed(const QString &joined, const ParseMemory &earlier, QStringView address,
                    int mostItems)
{
    FeedParse result;
    result.memory = earlier;

    const QStringView all(joined);
    const Dialect *dialect = recognise(all);
    if (!dialect) {
        result.otherText = joined.left(ShownOfOtherText);
        return result;
    }
    result.shape = FeedParse::Shape::NoChannel;
    const qsizetype channel = findElement(all, 0, dialect->container);
    const qsizetype afterChannel = channel < 0 ? -1 : EndOfTag(all, channel);
    if (afterChannel < 0)
        return result;
    result.shape = FeedParse::Shape::Channel;

    // The header runs from the channel tag to the first item; without an item there is no
    // header to read, and the items are looked for in all that follows the channel tag.
    ValueTags header(*dialect, true);
    qsizetype unused = -1;
    const qsizetype firstItem = header.scan(all, afterChannel, false, unused);
    result.channelTitled = header.has(Title);
    if (firstItem >= 0) {
        header.endAt(all, firstItem);
        readHeader(all.first(firstItem), afterChannel, header, address, result);
    }

    // The first fetch of a channel marks nothing: everything would be new.
    const QStringList earlierKeys = std::exchange(result.memory.seenKeys, {});
    const QStringList earlierTitles = std::exchange(result.memory.seenTitles, {});
    EarlierItems lastFetch{earlierKeys, earlierTitles, {}};
    const bool compare = !result.memory.channelChanged && !earlierKeys.isEmpty();
    readItems(joined, firstItem >= 0 ? firstItem : afterChannel, *dialect,
              compare ? &lastFetch : nullptr, mostItems, result);

    // A changed title of the same channel raises the alert; a new channel never does.
    result.alert = result.titlesChanged && !result.memory.channelChanged;
    return result;
}

namespace {

// Whether a "<" at text[at] opens a tag's name or its end; comments, CDATA and declarations
// keep their text as it was joined.
bool OpensTag(QStringView text, qsizetype at)
{
    const char16_t next = at + 1 < text.size() ? text[at + 1].unicode() : u'\0';
    return next == u'/' || next == u'?' || QChar::isLetter(next);
}

} // namespace

QString JoinLines(QString text)
{
    // Hand-written rather than two replaces: one pass in place, from the first break on, and
    // it must know where a tag is open. An answer can be tens of megabytes.
    const QStringView all(text);
    const qsizetype lf = all.indexOf(u'\n');
    const qsizetype cr = all.indexOf(u'\r');
    const qsizetype first = lf < 0 ? cr : cr < 0 ? lf : std::min(lf, cr);
    if (first < 0)
        return text;
    const QStringView before = all.first(first);
    const qsizetype opened = before.lastIndexOf(u'<');
    bool inTag = opened > before.lastIndexOf(u'>') && OpensTag(all, opened);

    const qsizetype size = text.size();
    auto *data = reinterpret_cast<char16_t *>(text.data());
    qsizetype kept = first;
    for (qsizetype in = first; in < size; ++in) {
        const char16_t c = data[in];
        // Letters and most text pass at once; every character that matters is below.
        if (c > u'>') {
            data[kept++] = c;
            continue;
        }
        if (c == u'\n' || c == u'\r') {
            // A break right after another gives no second space.
            if (inTag && kept > 0 && data[kept - 1] != u' ')
                data[kept++] = u' ';
            continue;
        }
        if (c == u'<')
            inTag = OpensTag(QStringView(data, size), in);
        else if (c == u'>')
            inTag = false;
        data[kept++] = c;
    }
    text.truncate(kept);
    return text;
}

QString FeedItem::description() const
{
    if (linked)
        return summary.text() % CrLf % CrLf % link;
    return summary.text() % CrLf % NoLink;
}

QString FeedText::text() const
{
    if (!present())
        return {};
    const QStringView all(answer);
    return ValueText(all.sliced(tagStart, tagLength), all.sliced(start, length));
}

TextFormat FeedText::format() const
{
    if (!typed)
        return stated;
    // Atom: "html", "xhtml" or a media type such as "text/html"; text when none is given.
    const QString type = attribute(u"type");
    return type.endsWith(u"html") ? TextFormat::Html : TextFormat::Plain;
}

QString FeedText::attribute(QStringView name) const
{
    if (!present())
        return {};
    return AttributeOf(QStringView(answer).sliced(tagStart, tagLength), name).value_or(QString());
}

QDateTime FeedItem::published() const
{
    return ParseItemDate(date.text());
}

std::optional<Enclosure> FeedItem::file() const
{
    Enclosure file;
    file.url = enclosure.attribute(enclosure.typed ? u"href" : u"url").trimmed();
    if (file.url.isEmpty())
        return std::nullopt;
    file.type = enclosure.attribute(u"type").trimmed();
    bool ok = false;
    const qint64 length = enclosure.attribute(u"length").trimmed().toLongLong(&ok);
    if (ok && length > 0)
        file.length = length;
    return file;
}
