// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/commands.h"
#include "log.h"
#include "suggestion.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// Runs in two stages: the loop collects checked feeds in memory, then one call hands them to the
// store. Each return before that call leaves the store untouched.
int ImportOpml(Store &store, const CommandArguments &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.positional.size() != 1) {
        Complain(err, QStringLiteral("give one OPML file"));
        return 1;
    }
    const QString name = arguments.positional.constFirst();
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        Complain(err, name + QStringLiteral(": ") + file.errorString());
        return 1;
    }

    // The whole file is read and checked before anything is stored, so a broken file
    // changes nothing.
    QList<Suggestion> feeds;
    // Outlines whose address fails the check are skipped and counted, not treated as a reason to
    // refuse the file.
    int unusable = 0;
    bool opml = false;
    QXmlStreamReader xml(&file);
    bool root = true;
    // atEnd() also becomes true after a parse error, so the loop stops on a malformed file too;
    // hasError() tells the two apart afterwards.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // Only the first start element decides whether this is OPML. With another root the loop
        // still runs on, and the file is refused after it.
        if (root)
            opml = xml.name() == QLatin1String("opml");
        root = false;
        if (xml.name() != QLatin1String("outline"))
            continue;
        const auto attributes = xml.attributes();
        const QString address = attributes.value(QLatin1String("xmlUrl")).toString();
        if (address.isEmpty())
            continue; // a folder of outlines
        const Result<QString> checked = CheckFeedAddress(address);
        if (!checked) {
            ++unusable;
            continue;
        }
        // The title falls back in steps: the title attribute, then text, then the host of the
        // address. A blank title with text "News" gives "News"; with both blank the host is used.
        QString title = attributes.value(QLatin1String("title")).toString();
        if (title.trimmed().isEmpty())
            title = attributes.value(QLatin1String("text")).toString();
        if (title.trimmed().isEmpty())
            title = QUrl(*checked).host();
        // An outline past the limits refuses the whole file: the operator can mend it.
        QString reason;
        // As in Add, the description is checked only if the title passed, so reason belongs to
        // whichever failed first.
        const auto keptTitle = OperatorTitle(title, &reason);
        const auto keptDescription =
            keptTitle ? OperatorDescription(
                            attributes.value(QLatin1String("description")).toString(), &reason)
                      : std::nullopt;
        if (!keptDescription) {
            // All four values go into one arg() call, which doesn't search inserted text for
            // placeholders. Chained calls could take a percent escape in the address, such as %20,
            // for one.
            Complain(err, QStringLiteral("%1: line %2: the outline of %3: %4")
                              .arg(name, QString::number(xml.lineNumber()), *checked, reason));
            return 1;
        }
        feeds.append({*checked, *keptTitle, *keptDescription});
    }
    // Tested before the root check, so an empty or broken file is reported with its parse error
    // and line instead of as some other kind of document.
    if (xml.hasError()) {
        Complain(err, QStringLiteral("%1: line %2: %3")
                          .arg(name, QString::number(xml.lineNumber()), xml.errorString()));
        return 1;
    }
    if (!opml) {
        Complain(err, name + QStringLiteral(": not an OPML document"));
        return 1;
    }

    // All feeds share one time stamp, taken once for the call.
    const Result<QList<Store::Added>> results = store.addAll(feeds, NowMilliseconds());
    if (!results) {
        Complain(err, results.failure().cause);
        return 1;
    }
    int added = 0;
    int known = 0;
    // Each result raises exactly one of the two counters, so together they equal the number of
    // results.
    for (const Store::Added &result : *results)
        ++(result.alreadyListed ? known : added);
    out << "listed " << added << ", already listed " << known << ", unusable " << unusable << '\n';
    return 0;
}

int ExportOpml(Store &store, const CommandArguments &arguments, QTextStream &out, QTextStream &err)
{
    if (!arguments.positional.isEmpty()) {
        Complain(err, QStringLiteral("export takes no argument"));
        return 1;
    }
    const auto rows = store.listed();
    if (!rows) {
        Complain(err, rows.failure().cause);
        return 1;
    }
    // The document is built in memory and reaches out only when it is complete.
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("opml"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("head"));
    // The exported document's title comes from the title option; a default is used only when the
    // option is absent.
    xml.writeTextElement(QStringLiteral("title"),
                         XmlSafe(arguments.title.value_or(QStringLiteral("Feed directory"))));
    // The C locale keeps day and month names in English whatever the system's language, and the
    // time is taken in UTC, which makes the literal GMT true.
    xml.writeTextElement(QStringLiteral("dateCreated"),
                         QLocale::c().toString(QDateTime::currentDateTimeUtc(),
                                               QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("body"));
    for (const FeedRow &row : *rows) {
        // The attributes written next belong to this element. It closes itself, so it needs no end
        // call.
        xml.writeEmptyElement(QStringLiteral("outline"));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("rss"));
        // The title is written as both text and title; ImportOpml reads title first and needs text
        // only when that is blank.
        xml.writeAttribute(QStringLiteral("text"), XmlSafe(row.title));
        xml.writeAttribute(QStringLiteral("title"), XmlSafe(row.title));
        xml.writeAttribute(QStringLiteral("xmlUrl"), row.address);
        if (!row.description.isEmpty())
            xml.writeAttribute(QStringLiteral("description"), XmlSafe(row.description));
    }
    // Closes body; the next call closes opml.
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    out << QString::fromUtf8(bytes);
    return 0;
}
