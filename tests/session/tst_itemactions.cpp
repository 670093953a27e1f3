// SPDX-License-Identifier: GPL-3.0-or-later
#include "feeds.h"
#include "testreader.h"
#include "window/descriptionview.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QFile>
#include <QLineEdit>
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
    // Qt Test runs init() and cleanup() around every test function and every data row, so each row
    // starts with a reader of its own.
    void init();
    void cleanup();
    // A slot whose name ends in _data only fills the table for its namesake, which then runs once
    // per row.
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
    // The helpers stand outside the slots section, because Qt Test would run a private slot
    // without arguments as a test of its own.
    void showList();
    void clickEntry(int row);
    void tick(int times);
    // The description box keeps a text's line breaks its own way; compare through the same control.

    std::unique_ptr<TestReader> reader;
};

// Handed to the reader as its browser setting, then compared with the program recorded when a
// start is expected.
const QString Browser = QStringLiteral("/usr/bin/test-browser");
const QString StartAddress = QStringLiteral("http://start.example/feed.xml");

// A channel whose header links to link, with one item linking there too.
QString linkedChannel(const QString &link)
{
    // The link goes in as it stands, without escaping, because the tests compare it letter for
    // letter with session.channelLink(). One data row even carries <b> tags inside its link.
    return QStringLiteral("<rss version=\"2.0\"><channel><title>Channel</title><link>") + link +
           QStringLiteral("</link><item>") +
           item(QStringLiteral("Story"), QStringLiteral("About"), link) +
           QStringLiteral("</item></channel></rss>");
}

// Each test's feed is the answer to GO on the start address.
void TestItemActions::init()
{
    // The browser has to be set before the reader is built, as the settings are passed to its
    // constructor.
    Settings settings;
    settings.browser = Browser;
    reader = std::make_unique<TestReader>(settings);
    QVERIFY(reader->workDirReady());
    // The fetch is left unanswered here. A test supplies its document afterwards through
    // reader->parse().
    reader->fetch(StartAddress);
}

void TestItemActions::cleanup()
{
    // Frees the reader before the next init(). The assignment there builds the new reader first
    // and only then drops the old one, so without this reset two readers would exist side by side
    // for a moment.
    reader.reset();
}

void TestItemActions::showList()
{
    // Mouse events are aimed at the place where an entry is drawn, so the window has to be on
    // screen first. A failed check here ends only this helper; the calling test goes on, already
    // marked as failed.
    reader->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reader->window));
    QVERIFY(Ui(reader->window).itemList->isVisible());
}

void TestItemActions::clickEntry(int row)
{
    // visualItemRect() answers in viewport coordinates, so the click is sent to the viewport and
    // not to the list widget itself. The row must be that of an existing entry.
    const QRect place =
        Ui(reader->window).itemList->visualItemRect(Ui(reader->window).itemList->item(row));
    QTest::mouseClick(Ui(reader->window).itemList->viewport(), Qt::LeftButton, {}, place.center());
}

void TestItemActions::tick(int times)
{
    // Calls the session's tick directly, so a test decides how many ticks pass and does not wait
    // for the timer.
    for (int n = 0; n < times; ++n)
        reader->session.pollTick();
}

void TestItemActions::clickShowsTheEntrysOwnItem_data()
{
    QTest::addColumn<int>("row");
    // The item's title, its description and its link, a blank line apart.
    QTest::addColumn<QString>("description");

    QTest::newRow("with link") << 0 << QStringLiteral("First\n\nOne\n\nhttp://news.example/1");
    // A missing part leaves no gap behind: without a link the text ends after the description,
    // with no trailing blank line.
    QTest::newRow("without link") << 1 << QStringLiteral("Second\n\nTwo");
    // The untitled third item is listed by its text and shows its own item, as does the next.
    QTest::newRow("untitled item") << 2 << QStringLiteral("Hidden\n\nhttp://news.example/hidden");
    // Row 3 follows the untitled item. If that item were skipped when rows are matched to items,
    // this row would show the wrong one.
    QTest::newRow("after an untitled item")
        << 3 << QStringLiteral("Fourth\n\nFour\n\nhttp://news.example/4");
}

void TestItemActions::clickShowsTheEntrysOwnItem()
{
    QFETCH(int, row);
    QFETCH(QString, description);

    reader->parse(document(
        QStringLiteral("Channel"),
        {item(QStringLiteral("First"), QStringLiteral("One"),
              QStringLiteral("http://news.example/1")),
         itemWithoutLink(QStringLiteral("Second"), QStringLiteral("Two")),
         itemWithoutTitle(QStringLiteral("Hidden"), QStringLiteral("http://news.example/hidden")),
         item(QStringLiteral("Fourth"), QStringLiteral("Four"),
              QStringLiteral("http://news.example/4"))}));
    QCOMPARE(Ui(reader->window).itemList->count(), 4);
    // With no title to show, the entry takes the item's text, here behind the three dots.
    QCOMPARE(Ui(reader->window).itemList->item(2)->text(), QStringLiteral("...Hidden"));
    showList();
    // The timer is stopped and the alert icon set by hand, so the Watching state checked below has
    // to come from the click.
    PollTimer(reader->session)->stop();
    reader->window.setWindowIcon(AlertIcon());
    // Four ticks leave the count at 4, one short of the poll. A fifth would return it to 0 by
    // itself, and the check for 0 below would then prove nothing about the click.
    tick(4);

    clickEntry(row);

    QCOMPARE(Ui(reader->window).itemList->SelectedIndex(), row);
    QCOMPARE(Ui(reader->window).descriptionBox->toPlainText(), description);
    QCOMPARE(nameOf(cycleOf(reader->window, reader->session)), nameOf(Cycle::Watching));
    QCOMPARE(reader->session.pollTicks(), 0);
    // A single click only shows the item; starting the browser is left to the double click and
    // Enter.
    QVERIFY(reader->tp.programStarts.isEmpty());
}

void TestItemActions::clickWithoutSelectionOnlyAcknowledges()
{
    reader->parse(numbered(QStringLiteral("Channel"), QStringLiteral("Story"), 2));
    // A marker text: if the handler wrote to the box without a selection, even to empty it, the
    // last check would fail.
    Ui(reader->window).descriptionBox->setPlainText(QStringLiteral("kept"));
    PollTimer(reader->session)->stop();
    reader->window.setWindowIcon(AlertIcon());
    tick(3);
    QCOMPARE(Ui(reader->window).itemList->SelectedIndex(), -1);

    // The handler is called directly because a mouse click on an entry would select it, and this
    // test needs the selection to stay at -1.
    reader->window.showSelectedItem();

    QCOMPARE(nameOf(cycleOf(reader->window, reader->session)), nameOf(Cycle::Watching));
    QCOMPARE(reader->session.pollTicks(), 0);
    QCOMPARE(Ui(reader->window).descriptionBox->toPlainText(), QStringLiteral("kept"));
}

void TestItemActions::keyboardAndDoubleClickRunTheirHandlers()
{
    reader->parse(numbered(QStringLiteral("Channel"), QStringLiteral("Story"), 3));
    showList();
    // Every run of the click handler sets the window icon once.
    QSignalSpy shown(&reader->window, &QWidget::windowIconChanged);

    clickEntry(0);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(Ui(reader->window).descriptionBox->toPlainText(),
             QStringLiteral("Story 1\n\nAbout Story 1\n\nhttp://news.example/1"));

    // Moving the selection by keyboard has to run the same handler as a click, and just once: the
    // spy goes from 1 to 2.
    QTest::keyClick(Ui(reader->window).itemList, Qt::Key_Down);
    QCOMPARE(Ui(reader->window).itemList->SelectedIndex(), 1);
    QCOMPARE(shown.count(), 2);
    QCOMPARE(Ui(reader->window).descriptionBox->toPlainText(),
             QStringLiteral("Story 2\n\nAbout Story 2\n\nhttp://news.example/2"));

    // A key that does not move the selection is no click.
    QTest::keyClick(Ui(reader->window).itemList, Qt::Key_Shift);
    QCOMPARE(shown.count(), 2);

    QVERIFY(reader->tp.programStarts.isEmpty());
    // A double click as the window system delivers it: a click, then the second press as a
    // double click, then its release.
    const QPoint place =
        Ui(reader->window).itemList->visualItemRect(Ui(reader->window).itemList->item(2)).center();
    QTest::mouseClick(Ui(reader->window).itemList->viewport(), Qt::LeftButton, {}, place);
    QTest::mouseDClick(Ui(reader->window).itemList->viewport(), Qt::LeftButton, {}, place);
    QTest::mouseRelease(Ui(reader->window).itemList->viewport(), Qt::LeftButton, {}, place);
    // One start for the whole sequence: neither the first click nor the final release may add
    // another.
    QCOMPARE(reader->tp.programStarts.size(), 1);
    QCOMPARE(reader->tp.programStarts.first().program, Browser);
    QCOMPARE(reader->tp.programStarts.first().arguments,
             QStringList{QStringLiteral("http://news.example/3")});

    // Enter on an entry does what a double click does.
    QTest::keyClick(Ui(reader->window).itemList, Qt::Key_Up);
    QTest::keyClick(Ui(reader->window).itemList, Qt::Key_Return);
    QCOMPARE(reader->tp.programStarts.size(), 2);
    QCOMPARE(reader->tp.programStarts.last().arguments,
             QStringList{QStringLiteral("http://news.example/2")});

    // Tab reaches the description's link, and Enter opens it.
    clickEntry(0);
    // The click on row 0 has put that item's link back into the description. Focus then moves from
    // the list to the box, so that Tab and Enter act on the link and not on the entry.
    Ui(reader->window).descriptionBox->setFocus();
    QTest::keyClick(Ui(reader->window).descriptionBox, Qt::Key_Tab);
    QTest::keyClick(Ui(reader->window).descriptionBox, Qt::Key_Return);
    QCOMPARE(reader->tp.programStarts.size(), 3);
    QCOMPARE(reader->tp.programStarts.last().arguments,
             QStringList{QStringLiteral("http://news.example/1")});

    // F5 and Ctrl+R fetch the feed on show again, whatever is typed meanwhile.
    reader->window.activateWindow();
    // Keyboard shortcuts are matched only in the active window, so the keys must not be sent
    // before the activation has taken effect.
    QVERIFY(QTest::qWaitForWindowActive(&reader->window));
    for (const QKeyCombination again : {QKeyCombination(Qt::Key_F5), Qt::CTRL | Qt::Key_R}) {
        // The box gets a foreign host in each round. A shortcut that fetched the typed text would
        // log elsewhere.example and not the host of session.address().
        Ui(reader->window).addressBox->setText(QStringLiteral("http://elsewhere.example/"));
        reader->tp.log.calls.clear();
        QTest::keyClick(&reader->window, again.key(), again.keyboardModifiers());
        QCOMPARE(reader->tp.log.calls.value(0),
                 QStringLiteral("connectToHost %1:80").arg(QUrl(reader->session.address()).host()));
        // Finishes this exchange before the next shortcut is tried, so the second round starts
        // from an idle reader like the first.
        reader->client().answer(Feeds::answer(numbered(QStringLiteral("Channel"),
                                                       QStringLiteral("Story"), 3)));
    }
}

void TestItemActions::openItem_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("select");
    QTest::addColumn<QStringList>("browserArguments"); // empty: the browser does not start
    QTest::addColumn<QString>("address");              // the address box afterwards
    QTest::addColumn<QString>("fetchedHost");          // empty: nothing is fetched

    // A blank, both kinds of quotes and an ampersand in one link: the browser must get it as a
    // single argument, neither split nor quoted again.
    const QString quoted = QStringLiteral("http://news.example/a b?q=\"x y\"&r='z'");
    QTest::newRow("link with blanks and quotes")
        << item(QStringLiteral("Story"), QStringLiteral("About"), quoted) << true
        << QStringList{quoted} << StartAddress << QString();
    QTest::newRow("no link") << itemWithoutLink(QStringLiteral("Story"), QStringLiteral("About"))
                             << true << QStringList() << StartAddress << QString();
    QTest::newRow("nothing selected") << item(QStringLiteral("Story"), QStringLiteral("About"),
                                              QStringLiteral("http://x.example/"))
                                      << false << QStringList() << StartAddress << QString();
    // A program would take an argument with leading dashes as an option and not as an address, so
    // nothing is started.
    QTest::newRow("link read as an option")
        << item(QStringLiteral("Story"), QStringLiteral("About"), QStringLiteral("--new-window"))
        << true << QStringList() << StartAddress << QString();
    // The plus marks a directory entry only as the title's very first character. Behind a blank it
    // is plain text, and the link goes to the browser.
    QTest::newRow("blank before plus")
        << item(QStringLiteral(" +Other"), QStringLiteral("About"),
                QStringLiteral("http://feeds.example/other.xml"))
        << true << QStringList{QStringLiteral("http://feeds.example/other.xml")} << StartAddress
        << QString();
    // For a directory entry the link replaces the address on show and is fetched by the reader
    // itself; the browser stays out of it.
    QTest::newRow("directory entry")
        << item(QStringLiteral("+Other feed"), QStringLiteral("About"),
                QStringLiteral("http://feeds.example/other.xml"))
        << true << QStringList() << QStringLiteral("http://feeds.example/other.xml")
        << QStringLiteral("feeds.example");
    // An empty address names no host, so it is completed instead of fetched.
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

    reader->parse(document(QStringLiteral("Channel"), {entry}));
    QCOMPARE(Ui(reader->window).itemList->count(), 1);
    if (select)
        Ui(reader->window).itemList->setCurrentRow(0);
    // The fetch in init() has logged a connection of its own. Clearing the log leaves only what
    // openSelectedItem() causes.
    reader->tp.log.calls.clear();

    reader->window.openSelectedItem();

    // An empty list can stand for "no start" here because an item without a link is not opened.
    // visitChannel() needs a separate count for that.
    if (browserArguments.isEmpty()) {
        QVERIFY(reader->tp.programStarts.isEmpty());
    } else {
        QCOMPARE(reader->tp.programStarts.size(), 1);
        QCOMPARE(reader->tp.programStarts.first().program, Browser);
        QCOMPARE(reader->tp.programStarts.first().arguments, browserArguments);
    }
    QCOMPARE(Ui(reader->window).addressBox->text(), address);
    // The whole log is compared, so a second connection or any other logged call fails the row as
    // well.
    QCOMPARE(reader->tp.log.calls,
             fetchedHost.isEmpty()
                 ? QStringList()
                 : QStringList{QStringLiteral("connectToHost %1:80").arg(fetchedHost)});
    // A directory entry goes through GO: its link is saved as typed.
    QFile saved(QStringLiteral("RADirizur.ini"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Rows that stay on the start address still find it in the file from init(). For the directory
    // entry without link the file holds an empty line, although the address box shows the
    // completed "/feed.xml".
    const QString savedAddress =
        address == StartAddress ? StartAddress : reader->session.items().value(0).link;
    QCOMPARE(saved.readAll(), savedAddress.toUtf8() + "\r\n");
}

void TestItemActions::visitChannel_data()
{
    QTest::addColumn<QString>("channelLink");
    // The count is kept apart from the arguments, since an empty link starts the browser without
    // arguments while "-remote" starts nothing, and both have an empty list.
    QTest::addColumn<int>("starts");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("link") << QStringLiteral("http://news.example/") << 1
                          << QStringList{QStringLiteral("http://news.example/")};
    QTest::newRow("blanks and quotes")
        << QStringLiteral("http://news.example/?a=\"b c\" d") << 1
        << QStringList{QStringLiteral("http://news.example/?a=\"b c\" d")};
    QTest::newRow("empty: no argument") << QString() << 1 << QStringList();
    QTest::newRow("read as an option") << QStringLiteral("-remote") << 0 << QStringList();
}

void TestItemActions::visitChannel()
{
    QFETCH(QString, channelLink);
    QFETCH(int, starts);
    QFETCH(QStringList, arguments);

    reader->parse(linkedChannel(channelLink));
    QCOMPARE(reader->session.channelLink(), channelLink);
    reader->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reader->window));
    // The button has to be there for every row, including the one whose channel link is empty.
    QVERIFY(Ui(reader->window).visitButton->isVisible());
    QTest::mouseClick(Ui(reader->window).visitButton, Qt::LeftButton);

    QCOMPARE(reader->tp.programStarts.size(), starts);
    // first() needs a non-empty list, so the program and arguments are looked at only where a
    // start is expected.
    if (starts > 0) {
        QCOMPARE(reader->tp.programStarts.first().program, Browser);
        QCOMPARE(reader->tp.programStarts.first().arguments, arguments);
    }
}

void TestItemActions::onlyWebLinksReachTheBrowser_data()
{
    // Qt Test stores a plain string literal in a row as a QString, which is why this column has
    // that type.
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("started");

    QTest::newRow("http") << "http://news.example/a" << true;
    QTest::newRow("https") << "https://news.example/a" << true;
    QTest::newRow("upper case") << "HTTP://news.example/a" << true;
    QTest::newRow("mixed case") << "hTtPs://news.example/a" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("smb") << "smb://server/share/run.desktop" << false;
    QTest::newRow("ftp") << "ftp://files.example/a" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
    QTest::newRow("mailto") << "mailto:a@news.example" << false;
    QTest::newRow("custom scheme") << "steam://run/42" << false;
    // Rules out a test for the prefix "http" alone; the scheme has to match as a whole.
    QTest::newRow("scheme that begins with http") << "httpx://news.example/" << false;
    QTest::newRow("no scheme") << "news.example/a" << false;
    QTest::newRow("absolute path") << "/usr/bin/xterm" << false;
    // The link is not trimmed first. With the blank in front it does not begin with a web scheme,
    // so it is refused.
    QTest::newRow("blank before the scheme") << " http://news.example/" << false;
    QTest::newRow("read as an option") << "--new-window" << false;
}

// The same rule for an item's link and the channel's: a link that is not for the web is not
// started, and the description box says so and shows the link.
void TestItemActions::onlyWebLinksReachTheBrowser()
{
    QFETCH(QString, link);
    QFETCH(bool, started);

    // The same link sits in the channel and in its one item, so each row tries both ways to the
    // browser.
    reader->parse(linkedChannel(link));
    QCOMPARE(reader->session.channelLink(), link);
    showList();
    Ui(reader->window).itemList->setCurrentRow(0);
    // A marker that must survive two successful starts and must be replaced when a link is
    // refused.
    Ui(reader->window).descriptionBox->setPlainText(QStringLiteral("before"));

    reader->window.openSelectedItem();
    QTest::mouseClick(Ui(reader->window).visitButton, Qt::LeftButton);

    const QString shown = Ui(reader->window).descriptionBox->toPlainText();
    if (started) {
        // One start comes from the item and one from the visit button, both with the link
        // unchanged.
        QCOMPARE(reader->tp.programStarts.size(), 2);
        for (const TestPlatform::ProgramStart &start : reader->tp.programStarts)
            QCOMPARE(start.arguments, QStringList{link});
        QCOMPARE(shown, QStringLiteral("before"));
    } else {
        QCOMPARE(reader->tp.programStarts.size(), 0);
        QVERIFY2(shown.contains(QStringLiteral("not opened")), qPrintable(shown));
        QVERIFY2(shown.endsWith(link), qPrintable(shown));
        QVERIFY(Ui(reader->window).descriptionBox->isVisible());
    }
}

// Supplies main() with an application object and runs the slots above. The class is declared in a
// source file, so its moc output has to be included after it.
QTEST_MAIN(TestItemActions)
#include "tst_itemactions.moc"
