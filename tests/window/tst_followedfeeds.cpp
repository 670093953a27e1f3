// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls.h"
#include "feeds.h"
#include "storage/feedstore.h"
#include "testreader.h"
#include "window/descriptionview.h"
#include "window/feedspane.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QString Program = QStringLiteral("Wirelark v1.1.1");
constexpr int PaneWidth = 192;

const QString Harbour = QStringLiteral("http://harbour.example/feed.xml");
const QString Tides = QStringLiteral("http://tides.example/rss");
const QString Lighthouse = QStringLiteral("http://lighthouse.example/feed.xml");
const QString Ferry = QStringLiteral("https://ferry.example/atom.xml");
const QString Quiet = QStringLiteral("http://quiet.example/feed.xml");

FetchedItem Kept(const QString &title, const QString &date, const QString &description = {})
{
    FetchedItem item;
    item.key = title;
    item.title = title;
    item.link = QStringLiteral("http://harbour.example/") + QString(title).replace(u' ', u'-');
    item.date = QDateTime::fromString(date, Qt::ISODate);
    item.description = description.isEmpty() ? QStringLiteral("About ") + title : description;
    return item;
}

FetchedItem Podcast(FetchedItem item)
{
    item.enclosureUrl = QStringLiteral("http://harbour.example/pier.mp3");
    item.enclosureType = QStringLiteral("audio/mpeg");
    item.enclosureLength = 2048;
    return item;
}

// Fetched a minute ago and not due for a day, so no fetch starts while a test runs.
FeedFetch Fetch(const QString &title, const QList<FetchedItem> &items)
{
    FeedFetch fetch;
    fetch.feedTitle = title;
    fetch.items = items;
    fetch.fetchedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    fetch.nextDue = QDateTime::currentDateTimeUtc().addDays(1);
    return fetch;
}

bool Succeeds(const StoreResult<> &result)
{
    if (!result)
        qWarning("%s", qPrintable(result.error()));
    return result.ok();
}

// Five feeds, the two of the "Coast" folder side by side: Harbour news with two unread of
// three, Tide tables with two unread, Lighthouse log whose last fetch failed (one unread
// kept from before), the Ferry gone, Quiet bay all read.
void Seed(const QString &path)
{
    const QList<FetchedItem> harbourNews{
        Podcast(Kept(QStringLiteral("Pier reopens"), QStringLiteral("2026-03-02T09:00:00Z"))),
        Kept(QStringLiteral("Storm warning"), QStringLiteral("2026-03-04T18:30:00Z")),
        Kept(QStringLiteral("New harbour master"), QStringLiteral("2026-03-01T08:00:00Z"))};
    const QList<FetchedItem> tideTables{
        Kept(QStringLiteral("Spring tide"), QStringLiteral("2026-03-03T06:00:00Z")),
        Kept(QStringLiteral("Neap tide"), QStringLiteral("2026-02-25T06:00:00Z"))};
    const QList<FetchedItem> lighthouseLog{
        Kept(QStringLiteral("Lamp serviced"), QStringLiteral("2026-02-20T12:00:00Z"))};
    const QList<FetchedItem> quietBay{
        Kept(QStringLiteral("Nothing happened"), QStringLiteral("2026-01-01T00:00:00Z"))};
    const QString coast = QStringLiteral("Coast");

    FeedStore store;
    QVERIFY(Succeeds(store.open(path)));
    const StoreResult<qint64> harbour = store.follow(Harbour);
    const StoreResult<qint64> tides = store.follow(Tides, {}, {}, coast);
    const StoreResult<qint64> lighthouse = store.follow(Lighthouse, {}, {}, coast);
    const StoreResult<qint64> ferry = store.follow(Ferry);
    const StoreResult<qint64> quiet = store.follow(Quiet);
    QVERIFY(harbour && tides && lighthouse && ferry && quiet);
    QVERIFY(store.storeFetch(*harbour, Fetch(QStringLiteral("Harbour news"), harbourNews)));
    QVERIFY(store.storeFetch(*tides, Fetch(QStringLiteral("Tide tables"), tideTables)));
    QVERIFY(store.storeFetch(*lighthouse, Fetch(QStringLiteral("Lighthouse log"), lighthouseLog)));
    QVERIFY(Succeeds(store.recordFailure(
        *lighthouse,
        QStringLiteral("lighthouse.example answered 500 Internal Server Error for /feed.xml"),
        QDateTime::currentDateTimeUtc().addDays(1), 1)));
    QVERIFY(store.storeFetch(*ferry, Fetch(QStringLiteral("Ferry times"), {})));
    QVERIFY(Succeeds(store.setGone(*ferry)));
    QVERIFY(store.storeFetch(*quiet, Fetch(QStringLiteral("Quiet bay"), quietBay)));
    // Read already: Harbour's oldest, all of Quiet bay.
    const StoreResult<QList<StoredItem>> harbourItems = store.items(*harbour);
    const StoreResult<QList<StoredItem>> quietItems = store.items(*quiet);
    QVERIFY(harbourItems && quietItems);
    QVERIFY(Succeeds(store.markRead(harbourItems->constLast().id)));
    QVERIFY(Succeeds(store.markRead(quietItems->constFirst().id)));
}

FeedsPane *Pane(const QWidget &window)
{
    return Control<FeedsPane>(window, "feedsPane");
}

QPushButton *FollowButton(const QWidget &window)
{
    return Control<QPushButton>(window, "followButton");
}

// A row's title, and its count after a space when it has one.
QString TextOf(const QTreeWidgetItem *row)
{
    return row->text(1).isEmpty() ? row->text(0) : row->text(0) + u' ' + row->text(1);
}

QTreeWidgetItem *RowOf(const QWidget &window, const QString &startOfText)
{
    for (QTreeWidgetItemIterator it(Pane(window)); *it; ++it) {
        if ((*it)->text(0).startsWith(startOfText))
            return *it;
    }
    return nullptr;
}

// Whether each list entry is bold, top to bottom.
QList<bool> BoldEntries(const QWidget &window)
{
    QList<bool> bold;
    const ListBox *list = Ui(window).itemList;
    for (int i = 0; i < list->count(); ++i)
        bold << list->item(i)->font().bold();
    return bold;
}

void ClickEntry(const QWidget &window, int row)
{
    ListBox *list = Ui(window).itemList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

// The menu a right click on the widget's viewport at that point opens.
QMenu *ContextMenu(QAbstractScrollArea *area, const QPoint &at, const char *name)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, area->viewport()->mapToGlobal(at));
    QApplication::sendEvent(area->viewport(), &event);
    return area->window()->findChild<QMenu *>(QLatin1String(name));
}

QAction *ActionOf(const QMenu *menu, const QString &text)
{
    const QList<QAction *> actions = menu->actions();
    const auto found =
        std::find_if(actions.cbegin(), actions.cend(),
                     [&text](const QAction *action) { return action->text() == text; });
    return found == actions.cend() ? nullptr : *found;
}

} // namespace

class TestFollowedFeeds : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void paneComesWithoutMovingTheReader_data();
    void paneComesWithoutMovingTheReader();
    void rowsShowTitlesCountsAndFolders_data();
    void rowsShowTitlesCountsAndFolders();
    void selectingShowsKeptItemsAtOnce();
    void readingMarksReadAndTheCountDrops();
    void failureShownInWords_data();
    void failureShownInWords();
    void nextUnreadAcrossFeeds();
    void spacePagesThenReadsOn();
    void followToggles_data();
    void followToggles();
    void directoryEntryFollows();
    void countsGrowWhole();
    void goLeavesTheFollowedFeed();
    void importAndExport();

private:
    void openReader(bool seeded);

    std::unique_ptr<TestReader> reader;
    MainWindow *window = nullptr;
};

void TestFollowedFeeds::openReader(bool seeded)
{
    reader.reset();
    reader = std::make_unique<TestReader>(Settings{}, false,
                                          seeded ? std::function<void(const QString &)>(Seed)
                                                 : std::function<void(const QString &)>());
    window = &reader->window;
    QVERIFY(reader->workDirReady());
}

void TestFollowedFeeds::cleanup()
{
    window = nullptr;
    reader.reset();
    ResetCursor();
}

void TestFollowedFeeds::paneComesWithoutMovingTheReader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");

    QTest::newRow("titleLabel") << "titleLabel" << QRect(16, 8, 305, 17);
    QTest::newRow("visitButton") << "visitButton" << QRect(336, 8, 41, 17);
    QTest::newRow("itemList") << "itemList" << QRect(16, 40, 353, 160);
    QTest::newRow("descriptionBox") << "descriptionBox" << QRect(16, 216, 353, 97);
    QTest::newRow("separator") << "separator" << QRect(8, 320, 361, 1);
    QTest::newRow("addressCaption") << "addressCaption" << QRect(8, 328, 25, 17);
    QTest::newRow("addressBox") << "addressBox" << QRect(40, 328, 289, 19);
    QTest::newRow("goButton") << "goButton" << QRect(336, 328, 41, 17);
    QTest::newRow("directoryButton") << "directoryButton" << QRect(8, 352, 153, 17);
    QTest::newRow("timeLabel") << "timeLabel" << QRect(168, 352, 49, 17);
    QTest::newRow("suggestButton") << "suggestButton" << QRect(224, 352, 153, 17);
    // Between "visit" and the list, clear of both.
    QTest::newRow("followButton") << "followButton" << QRect(296, 26, 81, 13);
}

// With nothing followed the window is its design; the first feed followed brings the pane
// and the window grows by it, everything else as it was beside it. The last one left takes
// it away again.
void TestFollowedFeeds::paneComesWithoutMovingTheReader()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);

    openReader(false);
    const auto *control = window->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(window->size(), QSize(387, 377));
    QCOMPARE(window->windowTitle(), Program);
    QVERIFY(Pane(*window)->isHidden());
    QCOMPARE(control->geometry(), place);
    const QRect left = control->geometry().intersected(FollowButton(*window)->geometry());
    QVERIFY(control == FollowButton(*window) || left.isEmpty());

    QVERIFY(reader->following.follow(Harbour).ok());
    QVERIFY(!Pane(*window)->isHidden());
    QCOMPARE(window->size(), QSize(387 + PaneWidth, 377));
    QCOMPARE(window->minimumSize(), QSize(387 + PaneWidth, 377));
    QCOMPARE(control->geometry(), place.translated(PaneWidth, 0));
    QVERIFY(Pane(*window)->geometry().right() < PaneWidth);
    QCOMPARE(window->windowTitle(), Program);

    QVERIFY(reader->following.unfollow(*reader->following.followedAt(Harbour)).ok());
    QVERIFY(Pane(*window)->isHidden());
    QCOMPARE(window->size(), QSize(387, 377));
    QCOMPARE(control->geometry(), place);
}

void TestFollowedFeeds::rowsShowTitlesCountsAndFolders_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("warning");

    QTest::newRow("unread") << "Harbour"
                            << "Harbour news (2)" << true << "" << false;
    QTest::newRow("folder") << "Coast"
                            << "Coast (3)" << true << "" << false;
    QTest::newRow("in a folder") << "Tide"
                                 << "Tide tables (2)" << true << "Coast" << false;
    QTest::newRow("failed") << "Lighthouse"
                            << "Lighthouse log (1)" << true << "Coast" << true;
    QTest::newRow("gone") << "Ferry"
                          << "Ferry times" << false << "" << true;
    QTest::newRow("all read") << "Quiet"
                              << "Quiet bay" << false << "" << false;
}

void TestFollowedFeeds::rowsShowTitlesCountsAndFolders()
{
    QFETCH(QString, start);
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFETCH(QString, folder);
    QFETCH(bool, warning);

    openReader(true);
    QVERIFY(!Pane(*window)->isHidden());
    QCOMPARE(window->width(), 387 + PaneWidth);
    QCOMPARE(window->windowTitle(), Program + QStringLiteral(" (5)"));
    const QTreeWidgetItem *row = RowOf(*window, start);
    QVERIFY(row);
    QCOMPARE(TextOf(row), text);
    QCOMPARE(row->font(0).bold(), bold);
    QCOMPARE(row->font(1).bold(), bold);
    QCOMPARE(row->parent() ? row->parent()->text(0) : QString(), folder);
    QCOMPARE(!row->icon(0).isNull(), warning);
}

// A followed feed's items come from the store, newest first, with no request.
void TestFollowedFeeds::selectingShowsKeptItemsAtOnce()
{
    openReader(true);
    Pane(*window)->setCurrentItem(RowOf(*window, QStringLiteral("Harbour")));
    const WindowControls ui = Ui(*window);
    QCOMPARE(reader->entries(),
             (QStringList{QStringLiteral("Storm warning"), QStringLiteral("Pier reopens"),
                          QStringLiteral("New harbour master")}));
    QCOMPARE(BoldEntries(*window), (QList<bool>{true, true, false}));
    QCOMPARE(ui.addressBox->text(), Harbour);
    QCOMPARE(ui.titleLabel->text(), QStringLiteral("Harbour news"));
    QVERIFY(!ui.itemList->isHidden());
    QVERIFY(!ui.descriptionBox->isHidden());
    QVERIFY(FollowButton(*window)->isChecked());
    QVERIFY(reader->tp.log.calls.isEmpty());
}

void TestFollowedFeeds::readingMarksReadAndTheCountDrops()
{
    openReader(true);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    Pane(*window)->setCurrentItem(RowOf(*window, QStringLiteral("Harbour")));
    ClickEntry(*window, 1);
    const QString shown = Ui(*window).descriptionBox->toPlainText();
    QVERIFY2(shown.startsWith(QStringLiteral("Pier reopens\n")), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("About Pier reopens")));
    QVERIFY(shown.contains(QStringLiteral("http://harbour.example/Pier-reopens")));
    QVERIFY(shown.contains(QStringLiteral("2026")));
    QVERIFY(shown.contains(QStringLiteral("Enclosure (audio/mpeg, ")));
    QCOMPARE(BoldEntries(*window), (QList<bool>{true, false, false}));
    QCOMPARE(TextOf(RowOf(*window, QStringLiteral("Harbour"))), QStringLiteral("Harbour news (1)"));
    QCOMPARE(window->windowTitle(), Program + QStringLiteral(" (4)"));
    // Kept: the store says so too.
    const StoreResult<QList<ItemRow>> kept =
        reader->following.items(*reader->following.followedAt(Harbour));
    QVERIFY(kept);
    QVERIFY(kept->at(1).read);

    // An item read before changes no count.
    ClickEntry(*window, 2);
    QCOMPARE(window->windowTitle(), Program + QStringLiteral(" (4)"));
    ClickEntry(*window, 0);
    QCOMPARE(TextOf(RowOf(*window, QStringLiteral("Harbour"))), QStringLiteral("Harbour news"));
    QVERIFY(!RowOf(*window, QStringLiteral("Harbour"))->font(0).bold());
    QCOMPARE(window->windowTitle(), Program + QStringLiteral(" (3)"));

    // Only the feed's row changes, and its folder's count with it.
    Pane(*window)->setCurrentItem(RowOf(*window, QStringLiteral("Tide")));
    ClickEntry(*window, 0);
    QCOMPARE(TextOf(RowOf(*window, QStringLiteral("Tide"))), QStringLiteral("Tide tables (1)"));
    QCOMPARE(TextOf(RowOf(*window, QStringLiteral("Coast"))), QStringLiteral("Coast (2)"));
    QCOMPARE(TextOf(RowOf(*window, QStringLiteral("Lighthouse"))),
             QStringLiteral("Lighthouse log (1)"));
    QCOMPARE(window->windowTitle(), Program + QStringLiteral(" (2)"));
}

void TestFollowedFeeds::failureShownInWords_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("words");

    QTest::newRow("server error") << "Lighthouse"
                                  << "lighthouse.example answered 500 Internal Server Error";
    QTest::newRow("gone") << "Ferry"
                          << "gone (410)";
}

void TestFollowedFeeds::failureShownInWords()
{
    QFETCH(QString, start);
    QFETCH(QString, words);

    openReader(true);
    // An item read before leaves nothing of its face on the words.
    QTest::keyClick(Ui(*window).itemList, Qt::Key_N);
    Pane(*window)->setCurrentItem(RowOf(*window, start));
    const QString shown = Ui(*window).descriptionBox->toPlainText();
    QVERIFY2(shown.contains(words), qPrintable(shown));
    QVERIFY(!Ui(*window).descriptionBox->isHidden());
    QTextCursor cursor(Ui(*window).descriptionBox->document());
    cursor.setPosition(1);
    QVERIFY(cursor.charFormat().fontWeight() != QFont::Bold);
}

// N goes down the feeds in the pane's order, each feed's unread newest first, reading each.
void TestFollowedFeeds::nextUnreadAcrossFeeds()
{
    openReader(true);
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("Harbour news"), QStringLiteral("Storm warning")},
        {QStringLiteral("Harbour news"), QStringLiteral("Pier reopens")},
        {QStringLiteral("Tide tables"), QStringLiteral("Spring tide")},
        {QStringLiteral("Tide tables"), QStringLiteral("Neap tide")},
        {QStringLiteral("Lighthouse log"), QStringLiteral("Lamp serviced")},
    };
    ListBox *list = Ui(*window).itemList;
    for (const auto &[feed, item] : expected) {
        QTest::keyClick(list, Qt::Key_N);
        QCOMPARE(Ui(*window).titleLabel->text(), feed);
        QVERIFY(list->currentItem());
        QCOMPARE(list->currentItem()->text(), item);
        QVERIFY(Ui(*window).descriptionBox->toPlainText().startsWith(item));
        QVERIFY(!list->currentItem()->font().bold());
    }
    QCOMPARE(window->windowTitle(), Program);
    // Nothing left: N stays where it is.
    QTest::keyClick(list, Qt::Key_N);
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Lamp serviced"));
    // Typed in the address box, N is a letter.
    QTest::keyClick(Ui(*window).addressBox, Qt::Key_N);
    QVERIFY(Ui(*window).addressBox->text().endsWith(u'n'));
}

void TestFollowedFeeds::spacePagesThenReadsOn()
{
    openReader(true);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::keyClick(Ui(*window).itemList, Qt::Key_N);
    DescriptionView *box = Ui(*window).descriptionBox;
    box->append(QString(200, u'\n'));
    QScrollBar *bar = box->verticalScrollBar();
    bar->setValue(0);
    QVERIFY(bar->maximum() > 0);
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(bar->value() > 0);
    QCOMPARE(Ui(*window).itemList->currentItem()->text(), QStringLiteral("Storm warning"));
    // Bounded: the box pages down in far fewer presses than it has lines.
    for (int press = 0; press < 200 && bar->value() < bar->maximum(); ++press)
        QTest::keyClick(box, Qt::Key_Space);
    QCOMPARE(bar->value(), bar->maximum());
    QTest::keyClick(box, Qt::Key_Space);
    QCOMPARE(Ui(*window).itemList->currentItem()->text(), QStringLiteral("Pier reopens"));
}

void TestFollowedFeeds::followToggles_data()
{
    QTest::addColumn<bool>("byKey");

    QTest::newRow("Ctrl+D") << true;
    QTest::newRow("Follow button") << false;
}

// The feed on show is followed and left by the same control; so is a followed feed picked in
// the pane, which stays on show and can be followed again.
void TestFollowedFeeds::followToggles()
{
    QFETCH(bool, byKey);

    openReader(false);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    const auto toggle = [this, byKey] {
        if (byKey)
            QTest::keyClick(Ui(*window).itemList, Qt::Key_D, Qt::ControlModifier);
        else
            QTest::mouseClick(FollowButton(*window), Qt::LeftButton);
    };
    reader->parse(Feeds::numbered(QStringLiteral("Harbour news"), QStringLiteral("Story"), 2));
    const QString address = reader->session.channelAddress();
    QVERIFY(!FollowButton(*window)->isHidden());
    QVERIFY(!FollowButton(*window)->isChecked());

    toggle();
    QVERIFY(reader->following.followedAt(address));
    QVERIFY(FollowButton(*window)->isChecked());
    QCOMPARE(FollowButton(*window)->text(), QStringLiteral("Following"));
    QVERIFY(!Pane(*window)->isHidden());
    // What the session showed stays.
    QCOMPARE(reader->entries().size(), 2);

    toggle();
    QVERIFY(!reader->following.followedAt(address));
    QVERIFY(!FollowButton(*window)->isChecked());
    QVERIFY(Pane(*window)->isHidden());
    QCOMPARE(window->width(), 387);

    // From the pane: left, then followed again.
    toggle();
    Pane(*window)->setCurrentItem(Pane(*window)->topLevelItem(0));
    QCOMPARE(Ui(*window).addressBox->text(), address);
    toggle();
    QVERIFY(!reader->following.followedAt(address));
    QVERIFY(Ui(*window).descriptionBox->toPlainText().startsWith(QStringLiteral("No longer")));
    toggle();
    QVERIFY(reader->following.followedAt(address));
    QCOMPARE(Pane(*window)->selectedFeed(), *reader->following.followedAt(address));
}

// A directory's "+" entry names a feed: its menu follows that feed's address.
void TestFollowedFeeds::directoryEntryFollows()
{
    openReader(false);
    using Feeds::item;
    reader->parse(Feeds::document(
        QStringLiteral("Feed directory"),
        {item(QStringLiteral("+Harbour news"), QStringLiteral("The port's own news"), Harbour),
         item(QStringLiteral("A story"), QStringLiteral("Not a feed"),
              QStringLiteral("http://news.example/story"))}));
    ListBox *list = Ui(*window).itemList;
    QCOMPARE(list->count(), 2);

    // An entry that names no feed offers nothing.
    QVERIFY(!ContextMenu(list, list->visualItemRect(list->item(1)).center(), "entryMenu"));
    QMenu *menu = ContextMenu(list, list->visualItemRect(list->item(0)).center(), "entryMenu");
    QVERIFY(menu);
    QAction *follow = ActionOf(menu, QStringLiteral("Follow"));
    QVERIFY(follow);
    QVERIFY(!follow->isChecked());
    follow->trigger();
    menu->close();
    QVERIFY(reader->following.followedAt(Harbour));
    QVERIFY(RowOf(*window, QStringLiteral("Harbour news")));
    // The directory's list stays on show.
    QCOMPARE(list->count(), 2);

    QTRY_VERIFY(!window->findChild<QMenu *>(QStringLiteral("entryMenu")));
    menu = ContextMenu(list, list->visualItemRect(list->item(0)).center(), "entryMenu");
    QVERIFY(menu);
    QVERIFY(ActionOf(menu, QStringLiteral("Follow"))->isChecked());
    menu->close();
}

// A count that grows after the rows were made widens its column: it is never cut to "(12…".
void TestFollowedFeeds::countsGrowWhole()
{
    openReader(false);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // A desktop's font larger than the program's default, as a theme gives one.
    QFont larger = Pane(*window)->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    Pane(*window)->setFont(larger);
    reader->parse(Feeds::numbered(QStringLiteral("Harbour news"), QStringLiteral("Story"), 2));
    QTest::mouseClick(FollowButton(*window), Qt::LeftButton);
    QVERIFY(reader->tp.fake() && reader->tp.fake()->open);
    reader->tp.fake()->answer(
        Feeds::answer(Feeds::numbered(QStringLiteral("Harbour news"), QStringLiteral("Story"), 1200)));
    const QTreeWidgetItem *row = nullptr;
    QTRY_VERIFY((row = RowOf(*window, QStringLiteral("Harbour news"))) &&
                row->text(1) == QStringLiteral("(1200)"));
    QFont bold = Pane(*window)->font();
    bold.setBold(true);
    QVERIFY2(QFontMetrics(bold).horizontalAdvance(row->text(1)) < Pane(*window)->columnWidth(1),
             qPrintable(QString::number(Pane(*window)->columnWidth(1))));
}

// The session's own polls go on under a followed feed without replacing it; GO brings the
// session's fetch back.
void TestFollowedFeeds::goLeavesTheFollowedFeed()
{
    openReader(true);
    reader->parse(Feeds::numbered(QStringLiteral("News"), QStringLiteral("Story"), 2));
    Pane(*window)->setCurrentItem(RowOf(*window, QStringLiteral("Tide")));
    QCOMPARE(reader->entries().size(), 2);
    QCOMPARE(reader->entries().constFirst(), QStringLiteral("Spring tide"));

    for (int tick = 0; tick < 5; ++tick)
        reader->session.pollTick();
    QVERIFY(reader->tp.fake() && reader->tp.fake()->open);
    reader->tp.fake()->answer(
        Feeds::answer(Feeds::numbered(QStringLiteral("News"), QStringLiteral("Later"), 3)));
    QCOMPARE(reader->entries().constFirst(), QStringLiteral("Spring tide"));
    QCOMPARE(Ui(*window).addressBox->text(), Tides);

    Ui(*window).addressBox->setText(QStringLiteral("http://news.example/feed.xml"));
    QTest::mouseClick(Ui(*window).goButton, Qt::LeftButton);
    reader->tp.fake()->answer(
        Feeds::answer(Feeds::numbered(QStringLiteral("News"), QStringLiteral("Story"), 4)));
    QCOMPARE(reader->entries().size(), 4);
    QCOMPARE(Pane(*window)->selectedFeed(), 0);
}

void TestFollowedFeeds::importAndExport()
{
    openReader(false);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("feeds.opml"));
    const QString bad = dir.filePath(QStringLiteral("broken.opml"));
    const QString out = dir.filePath(QStringLiteral("out.opml"));
    QFile file(good);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head><title>Mine</title></head>"
               "<body><outline text=\"Coast\">"
               "<outline type=\"rss\" text=\"Tide tables\" xmlUrl=\"http://tides.example/rss\"/>"
               "</outline>"
               "<outline type=\"rss\" text=\"Harbour news\" "
               "xmlUrl=\"http://harbour.example/feed.xml\"/></body></opml>\n");
    file.close();
    file.setFileName(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?>\n<opml version=\"2.0\">\n<body><outline text=\"x\"\n");
    file.close();

    QString chosen;
    window->setFileChooser([&chosen](MainWindow::FileChoice) { return chosen; });
    QMenu *menu = Control<QPushButton>(*window, "feedsButton")->menu();
    QVERIFY(menu);

    // A cancelled dialog does nothing; a broken file says why and changes nothing.
    ActionOf(menu, QStringLiteral("Import feeds…"))->trigger();
    QVERIFY(reader->tp.messages.isEmpty());
    chosen = bad;
    ActionOf(menu, QStringLiteral("Import feeds…"))->trigger();
    QCOMPARE(reader->tp.messages.size(), 1);
    QVERIFY2(reader->tp.messages.constFirst().contains(QStringLiteral("line")),
             qPrintable(reader->tp.messages.constFirst()));
    QVERIFY(reader->following.feeds().isEmpty());
    QVERIFY(Pane(*window)->isHidden());

    chosen = good;
    ActionOf(menu, QStringLiteral("Import feeds…"))->trigger();
    QCOMPARE(reader->tp.messages.size(), 1);
    QVERIFY(!Pane(*window)->isHidden());
    QVERIFY(RowOf(*window, QStringLiteral("Harbour news")));
    QVERIFY(RowOf(*window, QStringLiteral("Tide tables")));

    chosen = out;
    ActionOf(menu, QStringLiteral("Export feeds…"))->trigger();
    file.setFileName(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("http://harbour.example/feed.xml"));
    file.close();

    // Nowhere to write: said in words.
    chosen = dir.filePath(QStringLiteral("missing/out.opml"));
    ActionOf(menu, QStringLiteral("Export feeds…"))->trigger();
    QCOMPARE(reader->tp.messages.size(), 2);
    QVERIFY(reader->tp.messages.constLast().contains(QStringLiteral("not exported")));

    // The pane's own menu offers the same, and leaving a feed.
    QTreeWidgetItem *row = RowOf(*window, QStringLiteral("Harbour news"));
    QMenu *paneMenu =
        ContextMenu(Pane(*window), Pane(*window)->visualItemRect(row).center(), "feedsMenu");
    QVERIFY(paneMenu);
    QVERIFY(ActionOf(paneMenu, QStringLiteral("Fetch all now")));
    ActionOf(paneMenu, QStringLiteral("Unfollow"))->trigger();
    paneMenu->close();
    QVERIFY(!reader->following.followedAt(Harbour));
}

QTEST_MAIN(TestFollowedFeeds)
#include "tst_followedfeeds.moc"
