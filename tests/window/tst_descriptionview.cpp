// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/feedparser.h"
#include "window/descriptionview.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>

namespace {

// Both an invalid value and an empty byte array count as nothing handed over. An image, or bytes
// with something in them, does not.
bool IsNothing(const QVariant &resource)
{
    return !resource.isValid() ||
           (resource.typeId() == QMetaType::QByteArray && resource.toByteArray().isEmpty());
}

// Counts what the view is asked to load and what it hands back.
class WatchedView : public DescriptionView
{
public:
    int asked = 0;
    // Rises only when the base class returned something real, so a request that was refused leaves
    // it alone.
    int loaded = 0;

protected:
    // The base class's answer is passed on unchanged, so the view under test behaves just like a
    // plain DescriptionView while being counted.
    QVariant loadResource(int type, const QUrl &name) override
    {
        ++asked;
        QVariant given = DescriptionView::loadResource(type, name);
        if (!IsNothing(given))
            ++loaded;
        return given;
    }
};

// An item whose description stands in its tag as a feed writes it, escaped or in a CDATA
// section, so that showing it decodes it as the parse's values are.
FeedItem ItemWith(const QString &description, TextFormat stated, bool cdata)
{
    FeedItem item;
    item.title = QStringLiteral("Hostile");
    // The escaped form is undone by a single decoding. In the CDATA form the description must not
    // contain the characters that close the section, or the rest would fall outside it.
    item.body.answer = QStringLiteral("<description>") +
                       (cdata ? QStringLiteral("<![CDATA[") + description + QStringLiteral("]]>")
                              : description.toHtmlEscaped()) +
                       QStringLiteral("</description>");
    item.body.tagStart = 0;
    item.body.tagLength = 13;
    item.body.start = 13;
    // The opening tag has 13 characters and the closing tag 14. For "abc" escaped, the answer is
    // 30 long and the length comes to 3. In the CDATA form the section's markers are inside the
    // range, giving 15.
    item.body.length = item.body.answer.size() - 13 - 14;
    item.body.stated = stated;
    return item;
}

// Follows the frames down and counts only those that are tables. A table inside another's cell
// gives 2, while two tables side by side give 1.
int TableDepth(QTextFrame *frame)
{
    int deepest = 0;
    const QList<QTextFrame *> inner = frame->childFrames();
    for (QTextFrame *child : inner)
        deepest = std::max(deepest, TableDepth(child));
    return deepest + (qobject_cast<QTextTable *>(frame) ? 1 : 0);
}

// The longest run of characters in one block with no space or zero-width space in it.
qsizetype LongestRun(const QTextDocument &document)
{
    qsizetype longest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The count starts again in each block, since a new block is a line break anyway.
        qsizetype run = 0;
        const QString text = block.text();
        // This steps through UTF-16 units, so a character outside the basic plane counts as two.
        for (const QChar c : text) {
            run = c.isSpace() || c == QChar(0x200B) ? 0 : run + 1;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

} // namespace

// Qt Test calls initTestCase before the other slots, and a slot whose name ends in _data supplies
// the rows for the slot it is named after.
class TestDescriptionView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shapes_data();
    void shapes();
    void hostileShapes_data();
    void hostileShapes();
    void titles_data();
    void titles();
    void untitledItems_data();
    void untitledItems();
    void pages_data();
    void pages();
    void linksLeaveByKeyboard_data();
    void linksLeaveByKeyboard();

private:
    // Holds the files that the shapes rows point at, and is removed with them when the test object
    // goes.
    QTemporaryDir dir;
};

void TestDescriptionView::initTestCase()
{
    QVERIFY(dir.isValid());
    // Real files, so a view that read the disk would find something.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The file names here must match the ones in the shapes rows and in the loop at the end of
    // shapes, or those checks would pass on a file that does not exist.
    QVERIFY(picture.save(dir.filePath(QStringLiteral("cat.png"))));
    QFile sheet(dir.filePath(QStringLiteral("hide.css")));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    // The file is closed, and its bytes written out, when the local object goes at the end of this
    // function, before any row is shown.
    sheet.write("p { color: red; font-size: 40pt }");
}

// The folder's path stands in the rows as %DIR%, which shapes replaces before showing the text.
void TestDescriptionView::shapes_data()
{
    QTest::addColumn<QString>("text"); // as the parser hands it over, references decoded once
    QTest::addColumn<TextFormat>("format");
    QTest::addColumn<QString>("shown");

    const auto html = TextFormat::Html;
    const auto unstated = TextFormat::Unstated;
    const auto plain = TextFormat::Plain;
    QTest::newRow("RSS escaped HTML, paragraphs and a named reference")
        << "<p>One &amp; two</p><p>Three&rsquo;s</p>" << unstated
        << QStringLiteral("One & two\nThree\u2019s");
    QTest::newRow("RSS CDATA HTML, a list and a line break")
        << "Intro<br/>next line<ul><li>first</li><li><em>second</em></li></ul>" << unstated
        << "Intro\nnext line\nfirst\nsecond";
    QTest::newRow("content:encoded article")
        << "<h2>Heading</h2><blockquote>Quoted</blockquote><p>Body <a "
           "href=\"https://example.org/a\">link</a>.</p>"
        << unstated << "Heading\nQuoted\nBody link.";
    QTest::newRow("Atom html") << "<b>Bold</b> &lt;tag&gt; text" << html << "Bold <tag> text";
    QTest::newRow("Atom xhtml")
        << "<div xmlns=\"http://www.w3.org/1999/xhtml\"><p>Para <i>one</i></p></div>" << html
        << "Para one";
    // No format is stated, so the text itself has to show that it is not HTML. None of its < signs
    // opens a tag, and the line break survives as well.
    QTest::newRow("RSS plain text with < in it")
        << "if a < b and b > c then x<3 & done\nsecond line" << unstated
        << "if a < b and b > c then x<3 & done\nsecond line";
    // The stated format wins over the look of the text: the same characters stated as HTML would
    // lose their tags and have the reference decoded.
    QTest::newRow("Atom text with markup shows the markup")
        << "<b>not bold</b> &amp;" << plain << "<b>not bold</b> &amp;";
    QTest::newRow("tracking pixel vanishes")
        << "<p>Story</p><img src=\"https://track.example.net/p.gif?u=42\" width=\"1\" "
           "height=\"1\" alt=\"\" />"
        << unstated << "Story";
    // The picture does exist on the disk, so the alt text appears because the view did not load
    // it, not because the file is missing.
    QTest::newRow("file: image shows its alt text")
        << "<p>Look: <img src=\"file://%DIR%/cat.png\" alt=\"A cat\"></p>" << unstated
        << "Look: A cat";
    // Here the source is a bare path with no scheme, and there is no alt text, so only the x after
    // the image is left.
    QTest::newRow("relative image from the disk") << "<img src=\"%DIR%/cat.png\">x" << html << "x";
    // The tag is in capitals, one attribute is in single quotes and another has none, so the alt
    // text must be found however the markup is written.
    QTest::newRow("http: image, alt with a reference")
        << "<IMG alt='Chart &amp; table' SRC=\"http://127.0.0.1:9/chart.png\" width=600>" << html
        << "Chart & table";
    QTest::newRow("javascript: link shows its words")
        << "<a href=\"javascript:alert(1)\">click</a>" << html << "click";
    QTest::newRow("table as text") << "<table><tr><td>a</td><td>b</td></tr></table>" << html
                                   << "a\nb";
    // The text would read the same with the sheet applied. What tells here is the count of loaded
    // resources and the look into the document that shapes makes afterwards.
    QTest::newRow("style sheet from the disk")
        << "<link rel=\"stylesheet\" href=\"file://%DIR%/hide.css\"><p>kept</p>" << html
        << "kept";
    QTest::newRow("table background from the disk")
        << "<table background=\"file://%DIR%/cat.png\"><tr><td "
           "background=\"http://127.0.0.1:9/b.png\">cell</td></tr></table>"
        << html << "cell";
    // A no-break space shows as a space.
    QTest::newRow("span styles and leftover references")
        << "<span style=\"font-size:30px;color:#f00\">It&rsquo;s&nbsp;here&hellip;</span>"
        << unstated << QStringLiteral("It\u2019s here\u2026");
}

void TestDescriptionView::shapes()
{
    QFETCH(QString, text);
    QFETCH(TextFormat, format);
    QFETCH(QString, shown);
    // This has to come before the text is shown, or the addresses would not point at the real
    // files.
    text.replace(QStringLiteral("%DIR%"), dir.path());

    WatchedView view;
    view.showDescription(text, format);
    // Paragraph and table frames add line breaks at the ends.
    QCOMPARE(view.toPlainText().trimmed(), shown);
    // The view may be asked for resources, but must give none back, even for files that are there
    // to be read.
    QCOMPARE(view.loaded, 0);
    // Nothing reached the document by another way either.
    for (const QString &file : {QStringLiteral("cat.png"), QStringLiteral("hide.css")}) {
        const QUrl url = QUrl::fromLocalFile(dir.filePath(file));
        // The document looks in its own store first and then asks the view again, so a resource
        // kept earlier and one handed out now would both be caught.
        QVERIFY(IsNothing(view.document()->resource(QTextDocument::ImageResource, url)));
        QVERIFY(IsNothing(view.document()->resource(QTextDocument::StyleSheetResource, url)));
    }
}

// In each row, shows lists text that must appear, and cut says whether the line about text left
// out must be there. That line is also checked for being absent when cut is false.
void TestDescriptionView::hostileShapes_data()
{
    QTest::addColumn<QString>("description"); // as the parse decodes it
    QTest::addColumn<TextFormat>("format");
    QTest::addColumn<bool>("cdata");
    QTest::addColumn<QStringList>("shows");
    QTest::addColumn<bool>("cut");

    const auto html = TextFormat::Html;
    const auto plain = TextFormat::Plain;
    // Repeats the opening, then the closing text around the same words. With "<i>", "</i>" and 2
    // it gives "<i><i>deep text</i></i>".
    const auto nested = [](const QString &open, const QString &close, int depth) {
        return open.repeated(depth) + QStringLiteral("deep text") + close.repeated(depth);
    };
    const QString paragraph =
        QStringLiteral("<p>Week 12: we talk about <b>feeds</b> and <a "
                       "href=\"https://example.org/notes\">notes</a>.</p>\n");
    QTest::newRow("tables nested 30 deep")
        << nested("<table><tr><td>", "</td></tr></table>", 30) << html << false
        << QStringList{"deep text"} << false;
    QTest::newRow("tables of cells outside rows, 30 deep")
        << nested("<table><td>", "</td></table>", 30) << html << false
        << QStringList{"deep text"} << false;
    // Qt reads a quoted name and a numeric reference in a name as the name itself; one table
    // around them that is read alike would be small enough to keep.
    const auto inTable = [](const QString &inner) {
        // The outer table is spelled plainly, so only the tables inside it test the unusual
        // spellings.
        return "<table><tr><td>" + inner + "</td></tr></table>";
    };
    QTest::newRow("table names in quotes, 30 deep")
        << inTable(nested("<\"table\"><tr><td>", "</td></tr></\"table\">", 30)) << html
        << false << QStringList{"deep text"} << false;
    // Both references stand for the letter a, one in decimal and one in hexadecimal. The opening
    // and closing names match only once they are decoded.
    QTest::newRow("table names with references, 30 deep")
        << inTable(nested("<t&#97;ble><tr><td>", "</td></tr></t&#x61;ble>", 30)) << html
        << false << QStringList{"deep text"} << false;
    QTest::newRow("rows outside any table, 30 deep")
        << nested("<tr><td>", "</td></tr>", 30) << html << false << QStringList{"deep text"}
        << false;
    // The division rounds down, so the paragraphs come to at most 200000 characters. The whole
    // cell cannot be shown, but its first paragraph must be.
    QTest::newRow("a table holding 200 KB")
        << "<table><tr><td>" + paragraph.repeated(200000 / paragraph.size()) +
               "</td><td>last cell</td></tr></table>"
        << html << false << QStringList{"Week 12: we talk about feeds and notes."} << true;
    // There is no place to break in the text itself. The 200 letters looked for are searched after
    // the inserted zero-width spaces are taken out.
    QTest::newRow("a 400 KB word") << QString(400000, u'x') << plain << false
                                   << QStringList{QString(200, u'x')} << true;
    // Each of these characters takes two UTF-16 units, so 200000 of them make 400000 units and the
    // 100 looked for make 200.
    QTest::newRow("a 400 KB word of pairs outside the basic plane")
        << QStringLiteral("\U0001F600").repeated(200000) << plain << false
        << QStringList{QStringLiteral("\U0001F600").repeated(100)} << true;
    // 2 << 20 is 2097152, and five characters each make 10485760. In a CDATA section the
    // references stay as written, and only reading the text as HTML turns each into one &.
    QTest::newRow("10 MB of &amp;")
        << QStringLiteral("&amp;").repeated(2 << 20) << html << true
        << QStringList{QString(200, u'&')} << true;
    QTest::newRow("20 MB of HTML in a CDATA section")
        << paragraph.repeated((20 << 20) / paragraph.size()) << TextFormat::Unstated << true
        << QStringList{"Week 12: we talk about feeds and notes."} << true;
    // The line with its break is 18 characters, which is where the divisor comes from: 20971520 /
    // 18 gives 1165084 lines.
    QTest::newRow("20 MB of plain text")
        << QStringLiteral("One line of notes\n").repeated((20 << 20) / 18) << plain << false
        << QStringList{"One line of notes"} << true;
    // The long part is in the address, not in the words shown. The 150 letters after the link stay
    // under the 200 at which a break is due.
    QTest::newRow("a link's address longer than a run, kept whole")
        << "<p>See <a href=\"https://example.org/" + QString(500, u'a') + "\">this</a> " +
               QString(150, u'w') + "</p>"
        << html << false << QStringList{"See this " + QString(150, u'w')} << false;
    // Breaks are put into the words without dropping any of them, so no line about text left out
    // may appear.
    QTest::newRow("a link's words longer than a run")
        << "<a href=\"https://example.org/\">" + QString(1000, u'a') + "</a>" << html << false
        << QStringList{QString(200, u'a')} << false;
}

// Whatever a description holds, it shows at once (the guard only tells a hang from a
// failure), with its text and a line saying what is left out; no table is laid out deeper
// than a few levels, and no run of text is long without a break.
void TestDescriptionView::hostileShapes()
{
    QFETCH(QString, description);
    QFETCH(TextFormat, format);
    QFETCH(bool, cdata);
    QFETCH(QStringList, shows);
    QFETCH(bool, cut);

    // The description goes in still encoded inside its tag, so the decoding is part of what is
    // tested and timed.
    const FeedItem item = ItemWith(description, format, cdata);
    DescriptionView view;
    // The size is set before anything is shown, so the layout that is timed is the one for this
    // width.
    view.resize(353, 97);
    QElapsedTimer timer;
    timer.start();
    view.showItem(item);
    (void)view.document()->documentLayout()->documentSize();
    // Qt may lay a document out piece by piece, but asking for its full size just before this
    // forces the whole layout, so the time includes it.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));

    QString text = view.toPlainText();
    // The title set in ItemWith comes first, with an empty line between it and the description.
    QVERIFY(text.startsWith(u"Hostile\n\n"));
    // Text cut or broken between the two halves of a pair would leave a lone half, which is not
    // valid UTF-16.
    QVERIFY(QStringView(text).isValidUtf16());
    // Only this copy loses its zero-width spaces, so expected text can be found across a break.
    // The document keeps them for the run check below.
    text.remove(QChar(0x200B));
    for (const QString &shown : shows)
        QVERIFY2(text.contains(shown), qPrintable(shown.left(60)));
    QCOMPARE(text.contains(QLatin1String("KB, is not shown.]")), cut);
    QVERIFY(!text.contains(QLatin1String("<![CDATA[")));
    // Frames that are not tables do not count, so the root frame adds nothing to the depth.
    QVERIFY(TableDepth(view.document()->rootFrame()) <= 4);
    // A break every 200 characters, a little later where a pair's halves are in the way.
    QVERIFY(LongestRun(*view.document()) <= 201);
    // Links lead where they were written to.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        // A fragment has one character format, so going through the fragments reaches every link
        // in the block.
        for (auto part = block.begin(); !part.atEnd(); ++part)
            QVERIFY(!part.fragment().charFormat().anchorHref().contains(QChar(0x200B)));
    }
}

void TestDescriptionView::titles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<TextFormat>("format");
    QTest::addColumn<QString>("shown");

    QTest::newRow("Atom html title") << "<b>Big</b> &amp; <i>small</i>" << TextFormat::Html
                                     << "Big & small";
    // The line break and the two spaces after it come out as a single space.
    QTest::newRow("RSS title with markup")
        << "Release <code>2.0</code>\n  is out" << TextFormat::Unstated << "Release 2.0 is out";
    QTest::newRow("RSS title with < as text") << "a < b" << TextFormat::Unstated << "a < b";
    // Taking the tag away would leave no title, so the text is kept as it was written.
    QTest::newRow("RSS title that is all markup stays")
        << "<untitled>" << TextFormat::Unstated << "<untitled>";
    QTest::newRow("Atom text title keeps its markup")
        << "<b>x</b>" << TextFormat::Plain << "<b>x</b>";
    const QString ellipsis = QStringLiteral("\u2026");
    QTest::newRow("1000 characters stay whole")
        << QString(1000, u'T') << TextFormat::Unstated << QString(1000, u'T');
    // The ellipsis comes on top of the limit, so the result is 1001 characters long. The row
    // before shows that exactly 1000 gets none.
    QTest::newRow("5 MB title cut at 1000")
        << QString(5 << 20, u'T') << TextFormat::Unstated << QString(1000, u'T') + ellipsis;
    // The limit counts the characters shown, not the source: the tag takes no share of the 1000.
    QTest::newRow("5 MB title with markup, never closed")
        << "<b>" + QString(5 << 20, u'T') << TextFormat::Html << QString(1000, u'T') + ellipsis;
    // The pair fills places 1000 and 1001. A cut after 1000 would split it, so the title ends
    // after 999 letters.
    QTest::newRow("cut before a pair outside the basic plane, not in it")
        << QString(999, u'T') + QStringLiteral("\U0001F600 end") << TextFormat::Plain
        << QString(999, u'T') + ellipsis;
}

void TestDescriptionView::titles()
{
    QFETCH(QString, title);
    QFETCH(TextFormat, format);
    QFETCH(QString, shown);
    QCOMPARE(TitleText(title, format), shown);
}

void TestDescriptionView::untitledItems_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("label");

    QTest::newRow("a title is the label") << "Hello" << "<p>Ignored</p>" << "Hello";
    // A title of nothing but white space is treated like an empty one, and the description
    // supplies the label.
    QTest::newRow("a blank title is none") << "  \n " << "Short note" << "Short note";
    QTest::newRow("microblog post: its text, markup gone")
        << "" << "<p>Just shipped <a href=\"https://e.org\">the thing</a> &amp; it works</p>"
        << "Just shipped the thing & it works";
    // The words up to and including "while" take exactly 80 characters, so the cut falls at the
    // space after them.
    QTest::newRow("long text cut at a word, about 80 characters")
        << ""
        << "The council met on Tuesday to discuss the new budget for roads and schools while "
           "residents asked about parking"
        << QStringLiteral("The council met on Tuesday to discuss the new budget for roads and "
                          "schools while\u2026");
    // Without a space to go back to, the word itself is cut after 80 characters, and the ellipsis
    // is added to that.
    QTest::newRow("one long word cut at 80")
        << "" << QString(100, u'x') << QString(80, u'x') + QStringLiteral("\u2026");
    QTest::newRow("image only: its alt text")
        << "" << "<img src=\"https://e.org/p.jpg\" alt=\"Sunset over the bay\">"
        << "Sunset over the bay";
}

void TestDescriptionView::untitledItems()
{
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, label);
    // Neither text has a stated format, so the markup in the rows has to be recognised from the
    // text.
    QCOMPARE(ItemLabel(title, TextFormat::Unstated, description, TextFormat::Unstated), label);
}

void TestDescriptionView::pages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("text");

    // The words "Not Found" come from the heading. The title, style and script in the head leave
    // no trace, and the empty lines between the tags are not kept. The one empty line expected
    // falls where the rule stands.
    QTest::newRow("error page: words, no source")
        << "<!DOCTYPE html>\n<html><head><title>404 Not Found</title>"
           "<style>body{color:red}</style><script>var x = 1;</script></head>\n"
           "<body>\n<h1>Not Found</h1>\n\n\n<p>The requested URL was not found.</p>\n"
           "<hr><address>Apache Server at example.org Port 80</address>\n</body></html>"
        << "Not Found\nThe requested URL was not found.\n\nApache Server at example.org Port 80";
    // White space at both ends goes, but the < stays, as it does not open a tag.
    QTest::newRow("plain text as written") << "  Service unavailable, back in < 5 min\n"
                                           << "Service unavailable, back in < 5 min";
}

void TestDescriptionView::pages()
{
    QFETCH(QString, page);
    QFETCH(QString, text);
    QCOMPARE(PageText(page), text);
}

void TestDescriptionView::linksLeaveByKeyboard_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("picked");

    QTest::newRow("web link") << "https://example.org/a?b=1" << "https://example.org/a?b=1";
    QTest::newRow("relative, read against the item")
        << "../other.html" << "https://example.org/other.html";
    // Refused further on, where every link is checked before the browser sees it.
    QTest::newRow("javascript: handed on as written")
        << "javascript:alert(1)" << "javascript:alert(1)";
}

void TestDescriptionView::linksLeaveByKeyboard()
{
    QFETCH(QString, href);
    QFETCH(QString, picked);

    DescriptionView view;
    // The spy must be in place before the keys are pressed, or the signal would pass unrecorded.
    QSignalSpy spy(&view, &DescriptionView::linkPicked);
    // The address is put into a double-quoted attribute as it is, so a row must not contain a
    // double quote.
    view.showDescription("<p>Read <a href=\"" + href + "\">more</a></p>", TextFormat::Html,
                         QUrl(QStringLiteral("https://example.org/news/item.html")));
    view.show();
    // The window has to be on the screen before it is given the focus and the keys.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    // Tab moves to the only link in the text, and Return then follows it.
    QTest::keyClick(&view, Qt::Key_Tab);
    QTest::keyClick(&view, Qt::Key_Return);
    // Exactly one signal must have come, which also makes the reading of the first one below
    // valid.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), picked);
    QVERIFY(view.source().isEmpty()); // the view stayed where it was
}

QTEST_MAIN(TestDescriptionView)
#include "tst_descriptionview.moc"
