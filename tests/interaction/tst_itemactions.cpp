#include "feeds.h"
#include "testplatform.h"
#include "window/form1.h"
#include "window/listbox.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace Feeds;

// Clicks, double clicks and "visit": what they show, fetch or hand to the browser.
class TestItemActions : public QObject
{
    Q_OBJECT

private slots:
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

private:
    void showList();
    void clickEntry(int row);
    // Text4 keeps a text's line breaks its own way; compare through the same control.
    static QString shownAs(const QString &text);

    TestPlatform tp;
    ReaderState state;
    std::unique_ptr<Form1> form;
    std::unique_ptr<QTemporaryDir> workDir;
};

const QString Browser = QStringLiteral("/usr/bin/test-browser");
const QString StartAddress = QStringLiteral("http://start.example/feed.xml");

void TestItemActions::init()
{
    workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(workDir->isValid());
    QDir::setCurrent(workDir->path());
    tp = TestPlatform();
    state = ReaderState();
    Settings settings;
    settings.Browser = Browser;
    form = std::make_unique<Form1>(state, settings, tp.platform());
    form->Text1->setText(StartAddress);
}

void TestItemActions::cleanup()
{
    form.reset();
    QDir::setCurrent(QDir::tempPath());
    workDir.reset();
}

void TestItemActions::showList()
{
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(form->List1->isVisible());
}

void TestItemActions::clickEntry(int row)
{
    const QRect place = form->List1->visualItemRect(form->List1->item(row));
    QTest::mouseClick(form->List1->viewport(), Qt::LeftButton, {}, place.center());
}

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
    QTest::newRow("without link") << 1 << QStringLiteral("Two\r\n( no link )");
    // The untitled third item has no entry; the next entry still shows its own item.
    QTest::newRow("after an untitled item")
        << 2 << QStringLiteral("Four\r\n\r\nhttp://news.example/4");
}

void TestItemActions::clickShowsTheEntrysOwnItem()
{
    QFETCH(int, row);
    QFETCH(QString, description);

    parse(*form, state,
          document(QStringLiteral("Channel"),
                   {item(QStringLiteral("First"), QStringLiteral("One"),
                         QStringLiteral("http://news.example/1")),
                    itemWithoutLink(QStringLiteral("Second"), QStringLiteral("Two")),
                    itemWithoutTitle(QStringLiteral("Hidden"),
                                     QStringLiteral("http://news.example/hidden")),
                    item(QStringLiteral("Fourth"), QStringLiteral("Four"),
                         QStringLiteral("http://news.example/4"))}));
    QCOMPARE(form->List1->count(), 3);
    showList();
    form->Timer1->stop();
    form->setWindowIcon(form->Picture2);
    state.PollTicks = 4;

    clickEntry(row);

    QCOMPARE(form->List1->SelectedIndex(), row);
    QCOMPARE(form->Text4->toPlainText(), shownAs(description));
    QCOMPARE(nameOf(cycleOf(*form)), nameOf(Cycle::Watching));
    QCOMPARE(state.PollTicks, qint16(0));
    QVERIFY(tp.programStarts.isEmpty());
}

void TestItemActions::clickWithoutSelectionOnlyAcknowledges()
{
    parse(*form, state, numbered(QStringLiteral("Channel"), QStringLiteral("Story"), 2));
    form->Text4->setPlainText(QStringLiteral("kept"));
    form->Timer1->stop();
    form->setWindowIcon(form->Picture2);
    state.PollTicks = 3;
    QCOMPARE(form->List1->SelectedIndex(), -1);

    form->ShowItemDescription();

    QCOMPARE(nameOf(cycleOf(*form)), nameOf(Cycle::Watching));
    QCOMPARE(state.PollTicks, qint16(0));
    QCOMPARE(form->Text4->toPlainText(), QStringLiteral("kept"));
}

void TestItemActions::keyboardAndDoubleClickRunTheirHandlers()
{
    parse(*form, state, numbered(QStringLiteral("Channel"), QStringLiteral("Story"), 3));
    showList();
    // Every run of the click handler sets the window icon once.
    QSignalSpy shown(form.get(), &QWidget::windowIconChanged);

    clickEntry(0);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(form->Text4->toPlainText(), shownAs(state.ItemDescriptions[1]));

    QTest::keyClick(form->List1, Qt::Key_Down);
    QCOMPARE(form->List1->SelectedIndex(), 1);
    QCOMPARE(shown.count(), 2);
    QCOMPARE(form->Text4->toPlainText(), shownAs(state.ItemDescriptions[2]));

    // A key that does not move the selection is no click.
    QTest::keyClick(form->List1, Qt::Key_Shift);
    QCOMPARE(shown.count(), 2);

    QVERIFY(tp.programStarts.isEmpty());
    // A double click as the window system delivers it: a click, then the second press as a
    // double click, then its release.
    const QPoint place = form->List1->visualItemRect(form->List1->item(2)).center();
    QTest::mouseClick(form->List1->viewport(), Qt::LeftButton, {}, place);
    QTest::mouseDClick(form->List1->viewport(), Qt::LeftButton, {}, place);
    QTest::mouseRelease(form->List1->viewport(), Qt::LeftButton, {}, place);
    QCOMPARE(tp.programStarts.size(), 1);
    QCOMPARE(tp.programStarts.first().program, Browser);
    QCOMPARE(tp.programStarts.first().arguments,
             QStringList{QStringLiteral("http://news.example/3")});
}

void TestItemActions::openItem_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("select");
    QTest::addColumn<QStringList>("browserArguments"); // empty: the browser does not start
    QTest::addColumn<QString>("address");              // Text1 afterwards
    QTest::addColumn<QString>("fetchedHost");          // empty: nothing is fetched

    const QString quoted = QStringLiteral("http://news.example/a b?q=\"x y\"&r='z'");
    QTest::newRow("link with blanks and quotes")
        << item(QStringLiteral("Story"), QStringLiteral("About"), quoted) << true
        << QStringList{quoted} << StartAddress << QString();
    QTest::newRow("no link") << itemWithoutLink(QStringLiteral("Story"), QStringLiteral("About"))
                             << true << QStringList() << StartAddress << QString();
    QTest::newRow("nothing selected") << item(QStringLiteral("Story"), QStringLiteral("About"),
                                              QStringLiteral("http://x.example/"))
                                      << false << QStringList() << StartAddress << QString();
    QTest::newRow("link read as an option")
        << item(QStringLiteral("Story"), QStringLiteral("About"), QStringLiteral("--new-window"))
        << true << QStringList() << StartAddress << QString();
    QTest::newRow("blank before plus")
        << item(QStringLiteral(" +Other"), QStringLiteral("About"),
                QStringLiteral("http://feeds.example/other.xml"))
        << true << QStringList{QStringLiteral("http://feeds.example/other.xml")} << StartAddress
        << QString();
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

    parse(*form, state, document(QStringLiteral("Channel"), {entry}));
    QCOMPARE(form->List1->count(), 1);
    if (select)
        form->List1->setCurrentRow(0);
    const bool loads = address != StartAddress;
    tp.fake()->calls.clear();

    form->OpenItem();

    if (browserArguments.isEmpty()) {
        QVERIFY(tp.programStarts.isEmpty());
    } else {
        QCOMPARE(tp.programStarts.size(), 1);
        QCOMPARE(tp.programStarts.first().program, Browser);
        QCOMPARE(tp.programStarts.first().arguments, browserArguments);
    }
    QCOMPARE(form->Text1->text(), address);
    QCOMPARE(tp.fake()->calls.contains(QStringLiteral("Connect")), !fetchedHost.isEmpty());
    if (!fetchedHost.isEmpty())
        QCOMPARE(tp.fake()->remoteHost, fetchedHost);
    // A directory entry goes through GO: its link is saved before anything else.
    QFile saved(QStringLiteral("RADirizur.ini"));
    QCOMPARE(saved.exists(), loads);
    if (loads) {
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString savedLink = state.ItemLinks[1];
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
    QTest::newRow("empty: no argument") << QString() << 1 << QStringList();
    QTest::newRow("read as an option") << QStringLiteral("-remote") << 0 << QStringList();
}

void TestItemActions::visitChannel()
{
    QFETCH(QString, channelLink);
    QFETCH(int, starts);
    QFETCH(QStringList, arguments);

    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->Text2->setText(channelLink);
    QTest::mouseClick(form->Command2, Qt::LeftButton);

    QCOMPARE(tp.programStarts.size(), starts);
    if (starts > 0) {
        QCOMPARE(tp.programStarts.first().program, Browser);
        QCOMPARE(tp.programStarts.first().arguments, arguments);
    }
}

QTEST_MAIN(TestItemActions)
#include "tst_itemactions.moc"
