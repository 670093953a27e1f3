// SPDX-License-Identifier: GPL-3.0-or-later
// Showing one description: the longest show notes of the podcast documents, through the
// description view, laid out at the window's width.

#include "parsedocuments.h"
#include "window/descriptionview.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPixmap>
#include <QXmlStreamReader>
#include <cstdio>

namespace {

// The longest content:encoded of the document, as the parser hands descriptions over.
QString LongestNotes(const QString &feed)
{
    QString longest;
    QXmlStreamReader xml(feed);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"encoded")
            continue;
        QString notes = xml.readElementText();
        if (notes.size() > longest.size())
            longest = std::move(notes);
    }
    return longest;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    constexpr double Aim = 20; // milliseconds for the largest real description
    std::printf("Showing the longest description of a document (ms, median (min))\n\n");
    std::printf("| %-34s | %10s | %17s |\n", "document", "chars", "shown and painted");
    std::printf("|------------------------------------|-----------:|------------------:|\n");
    double podcast = -1;
    for (const ParseDocument &document : ChosenDocuments(app.arguments())) {
        const QString notes = LongestNotes(document.make());
        if (notes.isEmpty())
            continue;
        DescriptionView view;
        view.resize(353, 97); // the description box at the window's design size
        const Spread spread = TimeRuns(50, [&] {
            view.showDescription(notes, TextFormat::Unstated);
            // The layout and the painting are what cost: asking for the size lays it all out
            // now, and the box is painted as a screen would show it.
            (void)view.document()->documentLayout()->documentSize();
            (void)view.viewport()->grab();
        });
        std::printf("| %-34s | %10lld | %8.3f (%6.3f) |\n", document.name,
                    static_cast<long long>(notes.size()), spread.median, spread.min);
        if (qstrcmp(document.key, "podcast") == 0)
            podcast = spread.median;
    }
    if (podcast < 0)
        return 0;
    std::printf("\nAim: the podcast's longest notes shown in under %.0f ms: %s.\n", Aim,
                podcast < Aim ? "met" : "MISSED");
    return podcast < Aim ? 0 : 1;
}
