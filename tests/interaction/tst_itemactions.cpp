// SPDX-License-Identifier: GPL-3.0-or-later
#include "feeds.h"
#include "testreader.h"
#include "window/form1.h"
#include "window/listbox.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace Feeds;

// Clicks, double clicks and "visit": what they show, fetch or hand to the browser.
class TestItemActions : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around every test function, and around each data row of those
    // that have a _data partner, so no row sees what another left behind.
    void init();
    void cleanup();
    void clickShowsTheEntrysOwnItem_data();
    void clickShowsTheEntrysOwnItem();
    void clickWithoutSelectionOnlyAcknowledges();
    void keyboardAndDoubleClickRunTheirHandlers();
    void openItem_data();
    void openItem();
    void visitChannel_data();
    void visitChannel();
    void onlyWebLinksReachTheBrowser_data();
    void onlyWebLinksReachTheBrowser();

private:
    void showList();
    void clickEntry(int row);
    // Text4 keeps a text's line breaks its own way; compare through the same control.
    static QString shownAs(const QString &text);

    // Held by pointer so that init can build a new reader for each run and cleanup can destroy it.
    std::unique_ptr<TestReader> reader;
};

// Handed to the reader through its settings and compared with the program recorded in each start.
const QString Browser = QStringLiteral("/usr/bin/test-browser");
// Has both a host and a path. openItem takes any other text in Text1 afterwards as the sign that
// an address was loaded.
const QString StartAddress = QStringLiteral("http://start.example/feed.xml");

// The browser has to be in the settings before the reader is built from them. The working
// directory is checked because openItem looks for the saved file by a relative name.
void TestItemActions::init()
{
    Settings settings;
    settings.Browser = Browser;
    reader = std::make_unique<TestReader>(settings);
    QVERIFY(reader->workDirReady());
    Ui(reader->form).Text1->setText(StartAddress);
}

void TestItemActions::cleanup()
{
    reader.reset();
}

// Tests parse their feed before calling this, since the list has to be visible once the window is
// up. The mouse helpers aim at a row's place on screen, which needs a laid-out window.
void TestItemActions::showList()
{
    reader->form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reader->form));
    QVERIFY(Ui(reader->form).List1->isVisible());
}

// The row must exist. visualItemRect answers in viewport coordinates, so the click goes to the
// viewport and not to the list widget around it.
void TestItemActions::clickEntry(int row)
{
    const QRect place = Ui(reader->form).List1->visualItemRect(Ui(reader->form).List1->item(row));
    QTest::mouseClick(Ui(reader->form).List1->viewport(), Qt::LeftButton, {}, place.center());
}

// Expected texts are written with CR LF, which the control gives back as a single line feed, so a
// direct comparison with Text4 would fail.
QString TestItemActions::shownAs(const QString &text)
{
    QPlainTextEdit edit;
    edit.setPlainText(text);
    return edit.toPlainText();
}

void TestItemActions::clickShowsTheEntrysOwnItem_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("description");

    QTest::newRow("with link") << 0 << QStringLiteral("One\r\n\r\nhttp://news.example/1");
    // With a link, a blank line and the link follow the description; without one, a single line
    // break and the fixed words do.
    QTest::newRow("without link") << 1 << QStringLiteral("Two\r\n( no link )");
    // The untitled third item is listed by its text and shows its own item, as does the next.
    QTest::newRow("untitled item")
        << 2 << QStringLiteral("Hidden\r\n\r\nhttp://news.example/hidden");
    QTest::newRow("after an untitled item")
        << 3 << QStringLiteral("Four\r\n\r\nhttp://news.example/4");
}

void TestItemActions::clickShowsTheEntrysOwnItem()
{
    QFETCH(int, row);
    QFETCH(QString, description);

    parse(reader->form, reader->state,
          document(QStringLiteral("Channel"),
                   {item(QStringLiteral("First"), QStringLiteral("One"),
                         QStringLiteral("http://news.example/1")),
                    itemWithoutLink(QStringLiteral("Second"), QStringLiteral("Two")),
                    itemWithoutTitle(QStringLiteral("Hidden"),
                                     QStringLiteral("http://news.example/hidden")),
                    item(QStringLiteral("Fourth"), QStringLiteral("Four"),
                         QStringLiteral("http://news.example/4"))}));
    // All four items are listed, the untitled one included, so row and item number agree here and
    // each row can be checked against its own item.
    QCOMPARE(Ui(reader->form).List1->count(), 4);
    QCOMPARE(Ui(reader->form).List1->item(2)->text(), QStringLiteral("...Hidden"));
    showList();
    // Takes the reader out of its watching state: timer stopped, alert icon shown, tick count at
    // 4. Without this the checks for Watching and 0 below could pass even if the click did
    // nothing.
    Ui(reader->form).Timer1->stop();
    reader->form.setWindowIcon(AlertIcon());
    reader->state.PollTicks = 4;

    clickEntry(row);

    QCOMPARE(Ui(reader->form).List1->SelectedIndex(), row);
    QCOMPARE(Ui(reader->form).Text4->toPlainText(), shownAs(description));
    QCOMPARE(nameOf(cycleOf(reader->form)), nameOf(Cycle::Watching));
    QCOMPARE(reader->state.PollTicks, 0);
    // A single click only shows the item; starting the browser is left to the double click.
    QVERIFY(reader->tp.programStarts.isEmpty());
}

void TestItemActions::clickWithoutSelectionOnlyAcknowledges()
{
    parse(reader->form, reader->state,
          numbered(QStringLiteral("Channel"), QStringLiteral("Story"), 2));
    // Marker text: it must survive, because with no row selected there is no description to show.
    Ui(reader->form).Text4->setPlainText(QStringLiteral("kept"));
    Ui(reader->form).Timer1->stop();
    reader->form.setWindowIcon(AlertIcon());
    reader->state.PollTicks = 3;
    QCOMPARE(Ui(reader->form).List1->SelectedIndex(), -1);

    // Called directly, since a real click on a row would select it and end the case under test.
    reader->form.ShowItemDescription();

    QCOMPARE(nameOf(cycleOf(reader->form)), nameOf(Cycle::Watching));
    QCOMPARE(reader->state.PollTicks, 0);
    QCOMPARE(Ui(reader->form).Text4->toPlainText(), QStringLiteral("kept"));
}

void TestItemActions::keyboardAndDoubleClickRunTheirHandlers()
{
    parse(reader->form, reader->state,
          numbered(QStringLiteral("Channel"), QStringLiteral("Story"), 3));
    showList();
    // Every run of the click handler sets the window icon once.
    QSignalSpy shown(&reader->form, &QWidget::windowIconChanged);

    // The spy was set up after parsing and showing, so it counts only what the input from here on
    // causes.
    clickEntry(0);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(Ui(reader->form).Text4->toPlainText(), shownAs(reader->state.items.value(0).description));

    // Moves on from row 0, which the click made current. The changed selection runs the same
    // handler as a click, so the count goes from 1 to 2.
    QTest::keyClick(Ui(reader->form).List1, Qt::Key_Down);
    QCOMPARE(Ui(reader->form).List1->SelectedIndex(), 1);
    QCOMPARE(shown.count(), 2);
    QCOMPARE(Ui(reader->form).Text4->toPlainText(), shownAs(reader->state.items.value(1).description));

    // A key that does not move the selection is no click.
    QTest::keyClick(Ui(reader->form).List1, Qt::Key_Shift);
    QCOMPARE(shown.count(), 2);

    // Neither the click nor the keys may have started anything, so the single start counted below
    // belongs to the double click.
    QVERIFY(reader->tp.programStarts.isEmpty());
    // A double click as the window system delivers it: a click, then the second press as a
    // double click, then its release.
    const QPoint place =
        Ui(reader->form).List1->visualItemRect(Ui(reader->form).List1->item(2)).center();
    QTest::mouseClick(Ui(reader->form).List1->viewport(), Qt::LeftButton, {}, place);
    QTest::mouseDClick(Ui(reader->form).List1->viewport(), Qt::LeftButton, {}, place);
    QTest::mouseRelease(Ui(reader->form).List1->viewport(), Qt::LeftButton, {}, place);
    QCOMPARE(reader->tp.programStarts.size(), 1);
    QCOMPARE(reader->tp.programStarts.first().program, Browser);
    // Rows count from 0 and the numbered stories from 1, so row 2 opens story 3.
    QCOMPARE(reader->tp.programStarts.first().arguments,
             QStringList{QStringLiteral("http://news.example/3")});
}

void TestItemActions::openItem_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("select");
    QTest::addColumn<QStringList>("browserArguments"); // empty: the browser does not start
    QTest::addColumn<QString>("address");              // Text1 afterwards
    QTest::addColumn<QString>("fetchedHost");          // empty: nothing is fetched

    // Blanks and both kinds of quotes must arrive as one argument, neither split nor unquoted.
    const QString quoted = QStringLiteral("http://news.example/a b?q=\"x y\"&r='z'");
    QTest::newRow("link with blanks and quotes")
        << item(QStringLiteral("Story"), QStringLiteral("About"), quoted) << true
        << QStringList{quoted} << StartAddress << QString();
    QTest::newRow("no link") << itemWithoutLink(QStringLiteral("Story"), QStringLiteral("About"))
                             << true << QStringList() << StartAddress << QString();
    // The link itself could be opened, so only the missing selection keeps the browser from
    // starting.
    QTest::newRow("nothing selected") << item(QStringLiteral("Story"), QStringLiteral("About"),
                                              QStringLiteral("http://x.example/"))
                                      << false << QStringList() << StartAddress << QString();
    QTest::newRow("link read as an option")
        << item(QStringLiteral("Story"), QStringLiteral("About"), QStringLiteral("--new-window"))
        << true << QStringList() << StartAddress << QString();
    // The plus marks a directory entry only as the very first character; behind a blank the item
    // opens in the browser like any other.
    QTest::newRow("blank before plus")
        << item(QStringLiteral(" +Other"), QStringLiteral("About"),
                QStringLiteral("http://feeds.example/other.xml"))
        << true << QStringList{QStringLiteral("http://feeds.example/other.xml")} << StartAddress
        << QString();
    // Here the link goes into the address box and is fetched by the reader itself, and the browser
    // stays out of it.
    QTest::newRow("directory entry")
        << item(QStringLiteral("+Other feed"), QStringLiteral("About"),
                QStringLiteral("http://feeds.example/other.xml"))
        << true << QStringList() << QStringLiteral("http://feeds.example/other.xml")
        << QStringLiteral("feeds.example");
    // An empty address has no path, so it is completed instead of fetched.
    QTest::newRow("directory entry without link")
        << itemWithoutLink(QStringLiteral("+Empty"), QStringLiteral("About")) << true
        << QStringList() << QStringLiteral("/feed.xml") << QString();
}

void TestItemActions::openItem()
{
    QFETCH(QString, entry);
    QFETCH(bool, select);
    QFETCH(QStringList, browserArguments);
    QFETCH(QString, address);
    QFETCH(QString, fetchedHost);

    parse(reader->form, reader->state, document(QStringLiteral("Channel"), {entry}));
    QCOMPARE(Ui(reader->form).List1->count(), 1);
    if (select)
        Ui(reader->form).List1->setCurrentRow(0);
    // True for both directory rows, also for the one without a link, which changes the address but
    // fetches nothing. That is why it is not derived from fetchedHost.
    const bool loads = address != StartAddress;
    // Only the calls OpenItem causes are to be judged.
    reader->client().calls.clear();

    reader->form.OpenItem();

    if (browserArguments.isEmpty()) {
        QVERIFY(reader->tp.programStarts.isEmpty());
    } else {
        QCOMPARE(reader->tp.programStarts.size(), 1);
        QCOMPARE(reader->tp.programStarts.first().program, Browser);
        QCOMPARE(reader->tp.programStarts.first().arguments, browserArguments);
    }
    QCOMPARE(Ui(reader->form).Text1->text(), address);
    QCOMPARE(reader->client().calls.contains(QStringLiteral("Connect")), !fetchedHost.isEmpty());
    if (!fetchedHost.isEmpty())
        QCOMPARE(reader->client().remoteHost, fetchedHost);
    // A directory entry goes through GO: its link is saved before anything else.
    QFile saved(QStringLiteral("RADirizur.ini"));
    // Rows that open the browser or do nothing must not create the file.
    QCOMPARE(saved.exists(), loads);
    if (loads) {
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Compared with the item's link and not with Text1, which may have been completed since:
        // for "+Empty" the box ends as "/feed.xml" while the file holds just the line break.
        const QString savedLink = reader->state.items.value(0).link;
        QCOMPARE(saved.readAll(), savedLink.toUtf8() + "\r\n");
    }
}

void TestItemActions::visitChannel_data()
{
    QTest::addColumn<QString>("channelLink");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("link") << QStringLiteral("http://news.example/") << 1
                          << QStringList{QStringLiteral("http://news.example/")};
    QTest::newRow("blanks and quotes")
        << QStringLiteral("http://news.example/?a=\"b c\" d") << 1
        << QStringList{QStringLiteral("http://news.example/?a=\"b c\" d")};
    // The browser still starts, with an empty argument list and not with one empty argument.
    QTest::newRow("empty: no argument") << QString() << 1 << QStringList();
    QTest::newRow("read as an option") << QStringLiteral("-remote") << 0 << QStringList();
}

void TestItemActions::visitChannel()
{
    QFETCH(QString, channelLink);
    QFETCH(int, starts);
    QFETCH(QStringList, arguments);

    reader->form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reader->form));
    // No feed is parsed here; the button takes the channel's link from this box.
    Ui(reader->form).Text2->setText(channelLink);
    QTest::mouseClick(Ui(reader->form).Command2, Qt::LeftButton);

    QCOMPARE(reader->tp.programStarts.size(), starts);
    // Rows that expect no start have no first record to look at.
    if (starts > 0) {
        QCOMPARE(reader->tp.programStarts.first().program, Browser);
        QCOMPARE(reader->tp.programStarts.first().arguments, arguments);
    }
}

void TestItemActions::onlyWebLinksReachTheBrowser_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("started");

    QTest::newRow("http") << "http://news.example/a" << true;
    QTest::newRow("https") << "https://news.example/a" << true;
    // The scheme is matched without regard to case, and the link is handed on as written.
    QTest::newRow("upper case") << "HTTP://news.example/a" << true;
    QTest::newRow("mixed case") << "hTtPs://news.example/a" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("smb") << "smb://server/share/run.desktop" << false;
    QTest::newRow("ftp") << "ftp://files.example/a" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
    QTest::newRow("mailto") << "mailto:a@news.example" << false;
    QTest::newRow("custom scheme") << "steam://run/42" << false;
    // Beginning with "http" is not enough; the whole scheme has to match.
    QTest::newRow("scheme that begins with http") << "httpx://news.example/" << false;
    QTest::newRow("no scheme") << "news.example/a" << false;
    QTest::newRow("absolute path") << "/usr/bin/xterm" << false;
    // The blank is not trimmed away to make the link acceptable.
    QTest::newRow("blank before the scheme") << " http://news.example/" << false;
    QTest::newRow("read as an option") << "--new-window" << false;
}

// The same rule for an item's link and the channel's: a link that is not for the web is not
// started, and the description box says so and shows the link.
void TestItemActions::onlyWebLinksReachTheBrowser()
{
    QFETCH(QString, link);
    QFETCH(bool, started);

    parse(reader->form, reader->state,
          document(QStringLiteral("Channel"),
                   {item(QStringLiteral("Story"), QStringLiteral("About"), link)}));
    showList();
    Ui(reader->form).List1->setCurrentRow(0);
    // Set after the row is selected and before either link is opened, so finding it unchanged at
    // the end shows that neither way wrote to the box.
    Ui(reader->form).Text4->setPlainText(QStringLiteral("before"));

    reader->form.OpenItem();
    // The same link now takes the second way, as the channel's, through the button.
    Ui(reader->form).Text2->setText(link);
    QTest::mouseClick(Ui(reader->form).Command2, Qt::LeftButton);

    const QString shown = Ui(reader->form).Text4->toPlainText();
    if (started) {
        // One start for the item's link and one for the channel's.
        QCOMPARE(reader->tp.programStarts.size(), 2);
        for (const TestPlatform::ProgramStart &start : reader->tp.programStarts)
            QCOMPARE(start.arguments, QStringList{link});
        QCOMPARE(shown, QStringLiteral("before"));
    } else {
        QCOMPARE(reader->tp.programStarts.size(), 0);
        QVERIFY2(shown.contains(QStringLiteral("not opened")), qPrintable(shown));
        QVERIFY2(shown.endsWith(link), qPrintable(shown));
        // The refusal is told only in this box, so it has to be in view.
        QVERIFY(Ui(reader->form).Text4->isVisible());
    }
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestItemActions)
#include "tst_itemactions.moc"
