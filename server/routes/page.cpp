// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/page.h"

#include "routes/feedexports.h"
#include "suggestion.h"

#include <QDateTime>
#include <QUrl>

namespace {

// Addresses are shown as text and made links only in the schemes a browser hands to a web
// page or a feed reader.
QString Link(const QString &address, const QString &label, const QString &ariaLabel = {})
{
    // Empty when the address does not parse strictly or its scheme is not one to link; then the
    // label is shown alone and ariaLabel is not used.
    const QString target = LinkTarget(address);
    if (target.isEmpty())
        return QStringLiteral("<span class=\"address\">") + HtmlEscaped(label) +
               QStringLiteral("</span>");
    QString html = QStringLiteral("<a href=\"") + HtmlEscaped(target) + u'"';
    if (!ariaLabel.isEmpty())
        html += QStringLiteral(" aria-label=\"") + HtmlEscaped(ariaLabel) + u'"';
    return html + u'>' + HtmlEscaped(label) + QStringLiteral("</a>");
}

// Leaves html, body and header open. The caller writes the closing header tag: WritePageTop()
// after the search form, WriteSuggestionAnswer() at once.
QString Head(const ChannelSettings &channel, const QString &title)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
                          "<meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, "
                          "initial-scale=1\">\n"
                          "<meta name=\"color-scheme\" content=\"light dark\">\n<title>") +
           HtmlEscaped(title) +
           QStringLiteral("</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n"
                          "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"") +
           HtmlEscaped(channel.title) +
           QStringLiteral("\" href=\"/feedlist.xml\">\n</head>\n<body>\n<header>\n"
                          "<p class=\"site\"><a href=\"/\">") +
           HtmlEscaped(channel.title) + QStringLiteral("</a></p>\n");
}

// Closes the body and html that Head() opened, so header and main must be closed before it.
QString Foot()
{
    return QStringLiteral(
        "<footer>\n<p>The whole list: <a href=\"/feedlist.xml\">RSS</a> · "
        "<a href=\"/feeds.opml\">OPML</a> · <a href=\"/feeds.json\">JSON</a></p>\n"
        "</footer>\n</body>\n</html>\n");
}

// Puts the query back into the field, escaped because it stands inside a quoted attribute; an
// empty query leaves the field empty.
QString SearchForm(const QString &query)
{
    return QStringLiteral("<form class=\"search\" role=\"search\" action=\"/\" method=\"get\">\n"
                          "<label for=\"q\">Search by words of a title, a description or an "
                          "address</label>\n<div class=\"row\"><input id=\"q\" name=\"q\" "
                          "type=\"search\" maxlength=\"200\" value=\"") +
           HtmlEscaped(query) +
           QStringLiteral("\">\n<button type=\"submit\">Search</button></div>\n</form>\n");
}

// FeedEntryFragments() repeats this markup by hand, so a change to the tags or the spaces between
// them belongs there too.
QString FeedEntry(const FeedRow &feed)
{
    // A feed without a title is headed by its address, and the label of the Subscribe link uses
    // the same text.
    const QString title = feed.title.isEmpty() ? feed.address : feed.title;
    QString html = QStringLiteral("<li>\n<h2 dir=\"auto\">") + HtmlEscaped(title) +
                   QStringLiteral("</h2>\n");
    if (!feed.description.isEmpty())
        html += QStringLiteral("<p dir=\"auto\">") + HtmlEscaped(feed.description) +
                QStringLiteral("</p>\n");
    // The link, the site and its host come from one reading of the address: a search page
    // writes a hundred entries, and reading each address once per use was a fifth of its
    // time. An address read strictly reads the same leniently.
    QUrl url(feed.address, QUrl::StrictMode);
    const QString target = LinkTarget(url);
    if (!url.isValid())
        url = QUrl(feed.address);
    html += QStringLiteral("<p class=\"links\">") +
            Link(QStringLiteral("feed:") + feed.address, QStringLiteral("Subscribe"),
                 QStringLiteral("Subscribe to ") + title) +
            QStringLiteral(" <span class=\"feed\">") +
            (target.isEmpty() ? QStringLiteral("<span class=\"address\">") +
                                    HtmlEscaped(feed.address) + QStringLiteral("</span>")
                              : QStringLiteral("<a href=\"") + HtmlEscaped(target) +
                                    QStringLiteral("\">") + HtmlEscaped(feed.address) +
                                    QStringLiteral("</a>")) +
            QStringLiteral("</span>");
    // An address without a host has no site, and this part is left out.
    if (const QString site = SiteOf(url); !site.isEmpty()) {
        const QString scheme = url.scheme().toLower();
        // The same three schemes as in LinkTarget(); with another one the host is shown but not
        // linked.
        const bool linked = scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                            scheme == QLatin1String("feed");
        const QString host = HtmlEscaped(url.host());
        html += QStringLiteral(" <span class=\"site-link\">Site: ") +
                (linked ? QStringLiteral("<a href=\"") + HtmlEscaped(site) + QStringLiteral("\">") +
                              host + QStringLiteral("</a>")
                        : QStringLiteral("<span class=\"address\">") + host +
                              QStringLiteral("</span>")) +
                QStringLiteral("</span>");
    }
    // A time of 0 or less gives no date at all rather than one in 1970 or before. The day is the
    // UTC day, so it does not depend on the server's time zone.
    if (feed.approvedAt > 0)
        html += QStringLiteral(" <span class=\"added\">listed ") +
                QDateTime::fromMSecsSinceEpoch(feed.approvedAt, Qt::UTC)
                    .date()
                    .toString(Qt::ISODate) +
                QStringLiteral("</span>");
    return html + QStringLiteral("</p>\n</li>\n");
}

// Stands below the feeds and again under a suggestion that was not stored. Nothing is passed in,
// so the fields start empty both times.
QString SuggestForm()
{
    return QStringLiteral(
        "<section aria-labelledby=\"suggest\">\n<h2 id=\"suggest\">Suggest a feed</h2>\n"
        "<form class=\"suggest\" action=\"/suggest\" method=\"get\">\n"
        "<label for=\"L\">Feed address</label>\n"
        "<input id=\"L\" name=\"L\" type=\"url\" required maxlength=\"2048\" "
        "placeholder=\"https://example.org/feed.xml\">\n"
        "<label for=\"T\">Title</label>\n<input id=\"T\" name=\"T\" maxlength=\"200\">\n"
        "<label for=\"D\">Description</label>\n"
        "<textarea id=\"D\" name=\"D\" rows=\"3\" maxlength=\"2000\"></textarea>\n"
        "<button type=\"submit\">Suggest</button>\n</form>\n</section>\n");
}

} // namespace

QString HtmlEscaped(const QString &text)
{
    // <, >, & and " as toHtmlEscaped does, and the apostrophe too, so no attribute quoting
    // can be closed by a value. One pass: a search page escapes hundreds of values, and
    // toHtmlEscaped with a replace after it took twice as long.
    const QString safe = XmlSafe(text);
    QString html;
    // The 16 spare characters cover a few entities, each of which adds three to five; a text with
    // more of them only makes the string grow.
    html.reserve(safe.size() + 16);
    for (const QChar c : safe) {
        // Each character is looked at once and what is added is not read again, so the & of an
        // entity is not escaped a second time: <& gives &lt;&amp;.
        switch (c.unicode()) {
        case u'<':
            html += QLatin1String("&lt;");
            break;
        case u'>':
            html += QLatin1String("&gt;");
            break;
        case u'&':
            html += QLatin1String("&amp;");
            break;
        case u'"':
            html += QLatin1String("&quot;");
            break;
        case u'\'':
            html += QLatin1String("&#39;");
            break;
        default:
            html += c;
        }
    }
    return html;
}

// Strict reading, so an address that QUrl would first have to repair gives no link.
QString LinkTarget(const QString &address)
{
    return LinkTarget(QUrl(address, QUrl::StrictMode));
}

QString LinkTarget(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("feed")))
        return {};
    // feed: wraps a whole address; what it wraps must be one of the other two.
    if (scheme == QLatin1String("feed") && url.path().contains(u':') &&
        LinkTarget(url.path()).isEmpty())
        return {};
    // Encoded for a URL, not for HTML: the & in ?a=1&b=2 stays, so callers still pass the result
    // through HtmlEscaped().
    return url.toString(QUrl::FullyEncoded);
}

// Opens main and, when count is above 0, the list of feeds. The caller then writes the entries and
// ends with WritePageBottom(), which must get the same count, or the list tags do not pair up.
// more says that there are feeds beyond the count shown.
std::string WritePageTop(const ChannelSettings &channel, const QString &query, qsizetype count,
                         bool more)
{
    // An empty query means the plain list, which has its own title and summaries.
    const bool searching = !query.isEmpty();
    QString html = Head(channel, searching ? query + QStringLiteral(" – ") + channel.title
                                           : channel.title);
    html += QStringLiteral("<h1>") + HtmlEscaped(channel.title) + QStringLiteral("</h1>\n");
    if (!channel.description.isEmpty())
        html += QStringLiteral("<p>") + HtmlEscaped(channel.description) +
                QStringLiteral("</p>\n");
    html += SearchForm(query) + QStringLiteral("</header>\n<main>\n");
    // Built as finished HTML, with the query escaped in each branch, because it is added below
    // without escaping. The numbers are filled in by arg() before the query is appended, so a
    // query that contains %1 is not taken for a placeholder. In a search that shows everything, 1
    // reads "1 feed matches" and 3 reads "3 match".
    QString summary;
    if (searching && count == 0)
        summary = QStringLiteral("No listed feed matches “") + HtmlEscaped(query) +
                  QStringLiteral("”.");
    else if (searching && more)
        summary = QStringLiteral("The first %1 feeds that match “").arg(count) +
                  HtmlEscaped(query) +
                  QStringLiteral("”, by title. More match: add a word to narrow the search.");
    else if (searching)
        summary = QStringLiteral("%1 %2 “")
                      .arg(count)
                      .arg(count == 1 ? QStringLiteral("feed matches") : QStringLiteral("match")) +
                  HtmlEscaped(query) + QStringLiteral("”.");
    else if (count == 0)
        summary = QStringLiteral("No feed is listed yet.");
    else
        summary = (more ? QStringLiteral("The first %1 listed feeds, by title; search to "
                                         "find the others.")
                        : QStringLiteral("%1 listed feeds, by title."))
                      .arg(count);
    html += QStringLiteral("<p class=\"summary\" role=\"status\">") + summary +
            QStringLiteral("</p>\n");
    // Opened only when entries follow, so that an empty page has no empty list.
    if (count > 0)
        html += QStringLiteral("<ul class=\"feeds\">\n");
    return html.toStdString();
}

// The counterpart of WritePageTop(): closes the list under the same condition, adds the form for
// suggestions while main is still open, then closes main and the page.
std::string WritePageBottom(qsizetype count)
{
    return ((count > 0 ? QStringLiteral("</ul>\n") : QString()) + SuggestForm() +
            QStringLiteral("</main>\n") + Foot())
        .toStdString();
}

// One entry on its own, so a page can also be written piece by piece between its top and its
// bottom; WritePage() joins the same pieces into one string.
std::string WriteFeedEntry(const FeedRow &feed)
{
    return FeedEntry(feed).toStdString();
}

// The fixed markup that FeedEntry() puts between the values of a feed whose address and site are
// both linked. Several pieces come in two forms, since an entry may lack a description or a date:
// "</p>\n<p class..." follows a description, and "<p class..." alone follows a heading. The forms
// for addresses shown as text are not among them.
std::vector<std::string> FeedEntryFragments()
{
    return {"<li>\n<h2 dir=\"auto\">",
            "</h2>\n<p dir=\"auto\">",
            "</h2>\n",
            "</p>\n<p class=\"links\"><a href=\"feed:",
            "<p class=\"links\"><a href=\"feed:",
            "\" aria-label=\"Subscribe to ",
            "\">Subscribe</a> <span class=\"feed\"><a href=\"",
            "</a></span> <span class=\"site-link\">Site: <a href=\"",
            "</a></span> <span class=\"added\">listed ",
            "</span></p>\n</li>\n",
            "</p>\n</li>\n"};
}

std::string WritePage(const ChannelSettings &channel, const PageContent &content)
{
    const qsizetype count = content.feeds.size();
    std::string html = WritePageTop(channel, content.query, count, content.more);
    // 640 bytes an entry is only an estimate that saves reallocations: 100 feeds reserve 64000
    // bytes beyond the top of the page, and longer entries still fit by growing the string.
    html.reserve(html.size() + std::size_t(count) * 640);
    for (const FeedRow &feed : content.feeds)
        html += WriteFeedEntry(feed);
    // Takes the count that WritePageTop() got, so the list is closed exactly when it was opened.
    return html + WritePageBottom(count);
}

// stored chooses the heading and whether the form is offered again; the message is shown in both
// cases.
std::string WriteSuggestionAnswer(const ChannelSettings &channel, bool stored,
                                  const QString &message)
{
    const QString heading = stored ? QStringLiteral("Thank you") :
                                   QStringLiteral("The suggestion was not taken");
    QString html = Head(channel, heading + QStringLiteral(" – ") + channel.title);
    // The heading is one of the two fixed texts above and goes in as it is, while the message
    // comes from the caller and is escaped. The header is closed at once, so this page has no
    // search form.
    html += QStringLiteral("</header>\n<main>\n<h1>") + heading +
            QStringLiteral("</h1>\n<p role=\"status\">") + HtmlEscaped(message) +
            QStringLiteral("</p>\n<p><a href=\"/\">Back to the feeds</a></p>\n");
    // After a suggestion that was not stored the form is there to try again; after one that was,
    // the link back is enough.
    if (!stored)
        html += SuggestForm();
    html += QStringLiteral("</main>\n") + Foot();
    return html.toStdString();
}

// Colours meet WCAG AA contrast on both schemes; sizes follow the reader's font settings.
const std::string_view StyleSheet = R"css(:root {
  color-scheme: light dark;
  --text: #1b1b1b; --muted: #4a4a4a; --back: #ffffff; --panel: #f3f4f6;
  --line: #c8ccd2; --link: #0b57a4; --accent: #0b57a4; --accent-text: #ffffff;
}
@media (prefers-color-scheme: dark) {
  :root {
    --text: #e8e8e8; --muted: #b8b8b8; --back: #15171a; --panel: #22252a;
    --line: #3b4048; --link: #8cc4ff; --accent: #8cc4ff; --accent-text: #0d1520;
  }
}
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body {
  margin: 0 auto; padding: 0 1rem 2rem; max-width: 60rem;
  font: 1rem/1.5 system-ui, -apple-system, "Segoe UI", sans-serif;
  color: var(--text); background: var(--back);
}
a { color: var(--link); }
a:focus-visible, input:focus-visible, textarea:focus-visible, button:focus-visible {
  outline: 3px solid var(--accent); outline-offset: 2px;
}
header { padding: 1rem 0; border-bottom: 1px solid var(--line); }
header .site { margin: 0; font-size: .9rem; }
h1 { margin: .25rem 0; font-size: 1.6rem; line-height: 1.25; }
h2 { margin: 0 0 .25rem; font-size: 1.15rem; line-height: 1.3; }
label { display: block; margin: .75rem 0 .25rem; font-weight: 600; }
input, textarea, button { font: inherit; color: inherit; }
input, textarea {
  width: 100%; padding: .5rem; border: 1px solid var(--muted); border-radius: .25rem;
  background: var(--back);
}
button {
  padding: .5rem 1rem; border: 0; border-radius: .25rem; cursor: pointer;
  background: var(--accent); color: var(--accent-text); font-weight: 600;
}
.search .row { display: flex; gap: .5rem; }
.search input { flex: 1; min-width: 0; }
.summary { color: var(--muted); }
.feeds { list-style: none; margin: 0; padding: 0; }
.feeds li { padding: .75rem 0; border-bottom: 1px solid var(--line); overflow-wrap: anywhere; }
.feeds p { margin: .25rem 0; }
.links { display: flex; flex-wrap: wrap; gap: .25rem 1rem; font-size: .95rem; }
.links .feed, .links .added, .address { color: var(--muted); }
.suggest button { margin-top: 1rem; }
section { margin-top: 2rem; padding: 1rem; background: var(--panel); border-radius: .5rem; }
footer { margin-top: 2rem; color: var(--muted); font-size: .9rem; }
@media (min-width: 48rem) {
  .suggest { display: grid; grid-template-columns: 10rem 1fr; gap: .5rem 1rem; }
  .suggest label { margin: .5rem 0 0; }
  .suggest button { grid-column: 2; justify-self: start; margin-top: .5rem; }
}
)css";
