// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/mainwindow.h"

#include "parsing/feedparser.h"
#include "session/readersession.h"
#include "window/captionlabel.h"
#include "window/descriptionview.h"
#include "window/design.h"
#include "window/exitsplash.h"
#include "window/feedspane.h"
#include "window/fetchtime.h"
#include "window/listbox.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QPointer>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTime>
#include <algorithm>
#include <limits>

namespace {

constexpr int EntryItemRole = Qt::UserRole;
const QString CrLf = QStringLiteral("\r\n");

// Where the design puts everything; a larger window gives its room to the list and the
// description.
constexpr QSize DesignSize(Px(5805), Px(5655));
constexpr QRect TitlePlace = TwipsRect(240, 120, 4575, 255);
constexpr QRect VisitPlace = TwipsRect(5040, 120, 615, 255);
constexpr QRect ListPlace = TwipsRect(240, 600, 5295, 2400);
constexpr QRect DescriptionPlace = TwipsRect(240, 3240, 5295, 1455);
constexpr QRect SeparatorPlace(Px(120), Px(4800), Px(5520) - Px(120) + 1, 1);
constexpr QRect CaptionPlace = TwipsRect(120, 4920, 375, 255);
constexpr QRect AddressPlace = TwipsRect(600, 4920, 4335, 285);
constexpr QRect GoPlace = TwipsRect(5040, 4920, 615, 255);
constexpr QRect DirectoryPlace = TwipsRect(120, 5280, 2295, 255);
constexpr QRect TimePlace = TwipsRect(2520, 5280, 735, 255);
constexpr QRect SuggestPlace = TwipsRect(3360, 5280, 2295, 255);
// In the gap between "visit" and the list, so nothing of the design moves for it.
constexpr QRect FollowPlace = TwipsRect(4440, 390, 1215, 195);
// The followed feeds' column, left of all the above, which moves right by its width.
constexpr int PaneWidth = Px(2880);
constexpr QRect PanePlace = TwipsRect(120, 120, 2760, 5040);
constexpr QRect FeedsButtonPlace = TwipsRect(120, 5280, 2760, 255);

const QString ProgramTitle = QStringLiteral("Wirelark v" WIRELARK_VERSION);

const QString SizeKey = QStringLiteral("window/size");
const QString MaximizedKey = QStringLiteral("window/maximized");

// An entry's words without the mark before them, new or not.
QString WithoutMark(const QString &entry)
{
    for (const QStringView mark : {QStringView(u"\u00BB\u00BB"), QStringView(u"...")}) {
        if (entry.startsWith(mark))
            return entry.sliced(mark.size());
    }
    return entry;
}

// An answer that is no feed, in words: what it is, then its page's text.
QString NotFeedText(const QString &page)
{
    const QString text = PageText(page);
    const QString said = QStringLiteral("This page is not a feed");
    return text.isEmpty() ? said : said + QStringLiteral("\n\n") + text;
}

// A short fixed caption shrinks rather than being cut where the font is wider than planned;
// a feed's title is cut like any long text.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, QRect place,
                  bool fitCaption = true)
{
    auto *label = fitCaption ? new CaptionLabel(caption, parent) : new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    // Feed titles are shown as written, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(place);
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, QRect place)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFont(CaptionFont(8.25));
    button->setGeometry(place);
    return button;
}

QLineEdit *makeLineEdit(QWidget *parent, const char *name, QRect place)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setGeometry(place);
    return edit;
}

// The followed feed of that id; null when it is not followed.
const FeedRow *FindFeed(const QList<FeedRow> &rows, qint64 feed)
{
    const auto row = std::find_if(rows.cbegin(), rows.cend(),
                                  [feed](const FeedRow &row) { return row.id == feed; });
    return row == rows.cend() ? nullptr : &*row;
}

void SetBold(QListWidgetItem *entry, bool bold)
{
    QFont font = entry->font();
    font.setBold(bold);
    entry->setFont(font);
}

} // namespace

MainWindow::MainWindow(ReaderSession &session, Following &following, const Platform &platform,
                       QWidget *parent)
    : QWidget(parent), session(session), following(following), platform(platform)
{
    buildControls();
    wireEvents();
    session.setView(this);
    showFeedsChanged();
}

MainWindow::~MainWindow()
{
    session.setView(nullptr);
}

void MainWindow::buildControls()
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(ProgramTitle);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // Smaller than its design the window would hide controls; larger, the list and the
    // description grow.
    setMinimumSize(DesignSize);
    resize(DesignSize);
    setPalette(ReaderPalette(palette()));
    setAutoFillBackground(true);

    normalIcon = QIcon(QStringLiteral(":/icons/normal.png"));
    alertIcon.addFile(QStringLiteral(":/icons/alert.png"));
    alertIcon.addFile(QStringLiteral(":/icons/alert-16.png"));
    setWindowIcon(normalIcon);

    titleLabel = makeLabel(this, "titleLabel", {}, TitlePlace, false);
    titleLabel->setFont(CaptionFont(8.25));

    visitButton =
        makeButton(this, "visitButton", QStringLiteral("visit"), VisitPlace);

    itemList = new ListBox(this);
    itemList->setObjectName(QStringLiteral("itemList"));
    itemList->setSelectionMode(QAbstractItemView::SingleSelection);
    itemList->setSortingEnabled(false);
    // Entries are single lines: the list need not measure each of up to 500 of them.
    itemList->setUniformItemSizes(true);
    itemList->setGeometry(ListPlace);
    itemList->setAccessibleName(QStringLiteral("Headlines"));

    descriptionBox = new DescriptionView(this);
    descriptionBox->setObjectName(QStringLiteral("descriptionBox"));
    descriptionBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    descriptionBox->setTabChangesFocus(true);
    QPalette descriptionPalette = descriptionBox->palette();
    descriptionPalette.setColor(QPalette::Base, QColor::fromRgb(LightBlue));
    descriptionBox->setPalette(descriptionPalette);
    descriptionBox->setGeometry(DescriptionPlace);
    descriptionBox->setAccessibleName(QStringLiteral("Description"));

    separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setLineWidth(1);
    separator->setGeometry(SeparatorPlace);

    addressCaption =
        makeLabel(this, "addressCaption", QStringLiteral("URL:"), CaptionPlace);
    addressCaption->setFont(CaptionFont(8.25));

    addressBox = makeLineEdit(this, "addressBox", AddressPlace);
    addressBox->setAccessibleName(QStringLiteral("Feed address"));
    addressCaption->setBuddy(addressBox);

    goButton = makeButton(this, "goButton", QStringLiteral("GO"), GoPlace);
    directoryButton = makeButton(this, "directoryButton", QStringLiteral("get news list"),
                                 DirectoryPlace);

    timeLabel =
        makeLabel(this, "timeLabel", QStringLiteral("00:00"), TimePlace);
    timeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    suggestButton = makeButton(this, "suggestButton", QStringLiteral("suggest current feed"),
                               SuggestPlace);

    // Shown with a feed; checked while it is followed.
    followButton = makeButton(this, "followButton", QStringLiteral("Follow"), FollowPlace);
    followButton->setCheckable(true);
    followButton->setFont(CaptionFont(6.75));
    followButton->setToolTip(QStringLiteral("Follow this feed (Ctrl+D)"));
    followButton->hide();

    feedsPane = new FeedsPane(this);
    feedsPane->setObjectName(QStringLiteral("feedsPane"));
    feedsPane->setGeometry(PanePlace);
    feedsPane->setContextMenuPolicy(Qt::CustomContextMenu);
    feedsPane->hide();
    feedsButton = makeButton(this, "feedsButton", QStringLiteral("feeds"), FeedsButtonPlace);
    auto *feedsMenu = new QMenu(feedsButton);
    feedsMenu->setObjectName(QStringLiteral("feedsButtonMenu"));
    QAction *fetchAll = feedsMenu->addAction(QStringLiteral("Fetch all now"), this,
                                             [this] { this->following.fetchAllNow(); });
    // The shortcut works with the menu closed once the window holds the action too.
    fetchAll->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    addAction(fetchAll);
    feedsMenu->addAction(QStringLiteral("Import feeds…"), this, &MainWindow::importFeeds);
    feedsMenu->addAction(QStringLiteral("Export feeds…"), this, &MainWindow::exportFeeds);
    feedsButton->setMenu(feedsMenu);
    feedsButton->hide();
    itemList->setContextMenuPolicy(Qt::CustomContextMenu);

    setTabOrder(goButton, addressBox);
    setTabOrder(addressBox, visitButton);
    setTabOrder(visitButton, followButton);
    setTabOrder(followButton, itemList);
    setTabOrder(itemList, descriptionBox);
    setTabOrder(descriptionBox, directoryButton);
    setTabOrder(directoryButton, suggestButton);
    setTabOrder(suggestButton, feedsPane);
    setTabOrder(feedsPane, feedsButton);
}

void MainWindow::wireEvents()
{
    connect(goButton, &QPushButton::clicked, this, [this] {
        leaveFollowedFeed();
        session.fetch();
    });
    // Enter in the address box does what GO does, and nothing while GO cannot be pressed.
    connect(addressBox, &QLineEdit::returnPressed, this, [this] {
        if (goButton->isEnabled())
            goButton->click();
    });
    // GO takes another address while a fetch is under way (Escape leaves it: keyPressEvent).
    connect(addressBox, &QLineEdit::textEdited, this,
            [this](const QString &text) { session.addressEdited(text); });
    connect(visitButton, &QPushButton::clicked, this, [this] { session.visitChannel(); });
    connect(directoryButton, &QPushButton::clicked, this, [this] {
        leaveFollowedFeed();
        session.fetchDirectoryList();
    });
    connect(suggestButton, &QPushButton::clicked, this, [this] { session.suggestFeed(); });
    connect(itemList, &QListWidget::clicked, this, &MainWindow::showSelectedItem);
    connect(itemList, &ListBox::selectionMovedByKey, this, &MainWindow::showSelectedItem);
    connect(itemList, &QListWidget::doubleClicked, this, &MainWindow::openSelectedItem);
    connect(descriptionBox, &DescriptionView::linkPicked, this,
            [this](const QString &link) { session.openLink(link); });

    connect(followButton, &QPushButton::clicked, this, &MainWindow::toggleFollow);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this), &QShortcut::activated, this,
            &MainWindow::toggleFollow);
    // F5 and Ctrl+R fetch the feed on show again, whatever is typed in the box meanwhile.
    for (const QKeySequence &again : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)})
        connect(new QShortcut(again, this), &QShortcut::activated, this, [this] {
            const QString shown = followedShown ? addressBox->text() : session.address();
            if (shown.isEmpty() || !goButton->isEnabled())
                return;
            addressBox->setText(shown);
            goButton->click();
        });
    connect(itemList, &QWidget::customContextMenuRequested, this, &MainWindow::showEntryMenu);
    connect(feedsPane, &FeedsPane::feedPicked, this, &MainWindow::showFollowedFeed);
    connect(feedsPane, &QWidget::customContextMenuRequested, this, &MainWindow::showPaneMenu);
    // N and Space read on wherever no text is typed.
    for (QWidget *reading :
         {static_cast<QWidget *>(itemList), static_cast<QWidget *>(descriptionBox),
          static_cast<QWidget *>(feedsPane)})
        reading->installEventFilter(this);

    connect(&following, &Following::feedsChanged, this, &MainWindow::showFeedsChanged);
    connect(&following, &Following::itemsChanged, this, [this](qint64 feed) {
        if (followedShown && feed == shownFeed)
            listStoredItems();
    });
    // One notice of the desktop per round of background fetches that brought new items;
    // picking it brings the window back.
    connect(&following, &Following::newItems, this, [this](const QString &text) {
        if (!this->platform.notify)
            return;
        const QPointer<MainWindow> window(this);
        this->platform.notify(QStringLiteral("New in followed feeds"), {text}, [window] {
            if (window)
                window->raiseWindow();
        });
    });
    connect(&following, &Following::problem, this, [this](const QString &text) {
        if (text == lastProblem)
            return;
        lastProblem = text;
        showMessage(text);
    });
}

void MainWindow::showSelectedItem()
{
    if (followedShown) {
        readStoredEntry(itemList->SelectedIndex());
        return;
    }
    session.showItem(selectedItem());
}

void MainWindow::openSelectedItem()
{
    if (followedShown) {
        const int row = itemList->SelectedIndex();
        if (row >= 0 && row < storedItems.size())
            session.openLink(storedItems.at(row).link);
        return;
    }
    session.openItem(selectedItem());
}

void MainWindow::restoreSize(const QSettings &store)
{
    const QSize size = store.value(SizeKey).toSize();
    if (size.isValid())
        resize(size.expandedTo(minimumSize()));
    if (store.value(MaximizedKey).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::saveSize(QSettings &store) const
{
    store.setValue(MaximizedKey, isMaximized());
    // A maximised window keeps the size it goes back to.
    store.setValue(SizeKey, isMaximized() ? normalGeometry().size() : size());
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

int MainWindow::paneWidth() const
{
    return paneShown ? PaneWidth : 0;
}

void MainWindow::layoutControls()
{
    // The list and the description share the new height and take the new width; the rest
    // keeps its place relative to its edge, the time between the buttons below. The pane
    // keeps its width and takes the height.
    const int left = paneWidth();
    const int wider = std::max(0, width() - left - DesignSize.width());
    const int taller = std::max(0, height() - DesignSize.height());
    const int listTaller = taller / 2;
    feedsPane->setGeometry(PanePlace.adjusted(0, 0, 0, taller));
    feedsButton->setGeometry(FeedsButtonPlace.translated(0, taller));
    const auto place = [left](QWidget *control, const QRect &where) {
        control->setGeometry(where.translated(left, 0));
    };
    place(titleLabel, TitlePlace.adjusted(0, 0, wider, 0));
    place(visitButton, VisitPlace.translated(wider, 0));
    place(followButton, FollowPlace.translated(wider, 0));
    place(itemList, ListPlace.adjusted(0, 0, wider, listTaller));
    place(descriptionBox,
          DescriptionPlace.translated(0, listTaller).adjusted(0, 0, wider, taller - listTaller));
    place(separator, SeparatorPlace.translated(0, taller).adjusted(0, 0, wider, 0));
    place(addressCaption, CaptionPlace.translated(0, taller));
    place(addressBox, AddressPlace.translated(0, taller).adjusted(0, 0, wider, 0));
    place(goButton, GoPlace.translated(wider, taller));
    place(directoryButton, DirectoryPlace.translated(0, taller));
    place(timeLabel, TimePlace.translated(wider / 2, taller));
    place(suggestButton, SuggestPlace.translated(wider, taller));
}

void MainWindow::setPaneShown(bool shown)
{
    if (shown == paneShown)
        return;
    paneShown = shown;
    feedsPane->setVisible(shown);
    feedsButton->setVisible(shown);
    // A larger minimum would grow the window by itself: the target is taken first.
    const int change = shown ? PaneWidth : -PaneWidth;
    const int target = width() + change;
    if (!shown)
        setMinimumSize(DesignSize);
    if (!isMaximized() && !isFullScreen()) {
        // On the screen the controls stay where they were: the window grows to the left as
        // far as the screen has room.
        if (isVisible() && shown && screen()) {
            shiftedLeft = std::clamp(frameGeometry().left() - screen()->availableGeometry().left(),
                                     0, PaneWidth);
            move(pos() - QPoint(shiftedLeft, 0));
        } else if (isVisible() && !shown) {
            move(pos() + QPoint(std::exchange(shiftedLeft, 0), 0));
        }
        resize(target, height());
    }
    if (shown)
        setMinimumSize(DesignSize + QSize(PaneWidth, 0));
    layoutControls();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Enter on an entry does what a double click does.
    if (watched == itemList && key->modifiers() == Qt::NoModifier &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        itemList->currentRow() >= 0) {
        openSelectedItem();
        return true;
    }
    if (readingKey(key))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool MainWindow::readingKey(const QKeyEvent *event)
{
    // With nothing followed the keys do what they always did.
    if (!paneShown || event->modifiers() != Qt::NoModifier)
        return false;
    if (event->key() == Qt::Key_N) {
        showNextUnread();
        return true;
    }
    if (event->key() == Qt::Key_Space) {
        pageOrNextUnread();
        return true;
    }
    return false;
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (readingKey(event))
        return;
    // What no control took: Escape leaves the fetch under way.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        session.abandonFetch();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (sizeStore) {
        saveSize(*sizeStore);
        // The program ends without unwinding, so the store is written now.
        sizeStore->sync();
    }
    session.shutDown();
    event->accept();
}

int MainWindow::selectedItem() const
{
    const int index = itemList->SelectedIndex();
    return index < 0 ? -1 : itemList->item(index)->data(EntryItemRole).toInt();
}

QString MainWindow::address() const
{
    return addressBox->text();
}

void MainWindow::showAddress(const QString &address)
{
    // A poll that moved the session's feed does not write over a followed feed's address.
    if (followedShown)
        return;
    addressBox->setText(address);
}

void MainWindow::setGoEnabled(bool enabled)
{
    goButton->setEnabled(enabled);
}

void MainWindow::setBusy(bool busy)
{
    if (busy) {
        if (!QGuiApplication::overrideCursor())
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void MainWindow::showFetchStart(const QTime &time)
{
    timeLabel->setText(FetchTimeCaption(time, QLocale::system()));
}

void MainWindow::hideResults()
{
    // The session's polls go on under a followed feed; what they bring waits for GO.
    if (followedShown)
        return;
    followButton->hide();
    visitButton->hide();
    itemList->hide();
    descriptionBox->hide();
    titleLabel->hide();
    // Nothing of the previous fetch stays for the next to leave in place.
    itemList->clear();
    descriptionBox->clear();
}

void MainWindow::showParse(const FeedParse &parse)
{
    // An answer that is no feed is shown only while a suggestion may be sent.
    if (followedShown)
        return;
    const bool noFeed = parse.shape == FeedParse::Shape::NoFeed;
    const bool showOtherText = noFeed && suggestButton->isEnabled();

    // The parse dispatches no events, so the order in which the controls are written here
    // cannot be seen. The list is always cleared first, and the title's caption always
    // written; a parse only ever shows controls, it never hides one.
    // A poll's new items come into a list being read: the entry read stays selected and the
    // description box keeps it. A fetch the user starts has emptied the list before.
    const QString reading = !itemList->isHidden() && itemList->currentItem()
                                ? WithoutMark(itemList->currentItem()->text())
                                : QString();
    itemList->clear();
    for (const FeedParse::Entry &entry : parse.entries) {
        // The list shows a title's words, and an item without one by the start of its text.
        const FeedItem &item = parse.items[entry.item];
        const QStringView mark = QStringView(entry.text).chopped(item.title.size());
        auto *row = new QListWidgetItem(mark.toString() + ShownLabel(item), itemList);
        // Each entry carries its own item, so an item without a title before it does not
        // shift what the entry shows.
        row->setData(EntryItemRole, int(entry.item));
    }
    titleLabel->setText(noFeed               ? QStringLiteral("...")
                        : parse.channelTitle ? ShownTitle(*parse.channelTitle) + CrLf
                                             : QString());
    if (parse.channelTitle || showOtherText)
        titleLabel->setVisible(true);
    if (parse.channelLink)
        visitButton->setVisible(true);
    if (parse.channelTitle && !noFeed) {
        followButton->setVisible(true);
        showFollowState();
    }
    int kept = -1;
    for (int row = 0; !reading.isEmpty() && row < itemList->count() && kept < 0; ++row) {
        if (WithoutMark(itemList->item(row)->text()) == reading)
            kept = row;
    }
    if (kept >= 0) {
        const QSignalBlocker quiet(itemList);
        itemList->setCurrentRow(kept);
    }
    // What is no item shows its words, never its markup.
    if (parse.otherText && kept < 0)
        descriptionBox->setPlainText(noFeed ? NotFeedText(*parse.otherText)
                                            : PageText(*parse.otherText));
    if (!parse.entries.isEmpty())
        itemList->setVisible(true);
    if (!parse.entries.isEmpty() || showOtherText)
        descriptionBox->setVisible(true);
}

void MainWindow::showFailure(const QString &text, const QString &page)
{
    if (followedShown)
        return;
    hideResults();
    titleLabel->setText(QStringLiteral("..."));
    titleLabel->show();
    const QString pageText = PageText(page);
    descriptionBox->setPlainText(pageText.isEmpty() ? text
                                                    : text + QStringLiteral("\n\n") + pageText);
    descriptionBox->show();
}

void MainWindow::showNotice(const QString &text)
{
    if (followedShown)
        return;
    descriptionBox->setPlainText(text);
    descriptionBox->show();
}

void MainWindow::showDescription(const QString &text, bool reveal)
{
    descriptionBox->setPlainText(text);
    if (reveal)
        descriptionBox->setVisible(true);
}

void MainWindow::showItem(const FeedItem &item)
{
    if (followedShown)
        return;
    descriptionBox->showItem(item);
}

void MainWindow::showIcon(Icon icon)
{
    setWindowIcon(icon == Icon::Alert ? alertIcon : normalIcon);
}

void MainWindow::raiseWindow()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void MainWindow::showDirectoryWait(bool waiting)
{
    directoryButton->setText(waiting ? QStringLiteral("please wait")
                                     : QStringLiteral("get news list"));
    directoryButton->setEnabled(!waiting);
}

void MainWindow::showSuggestSending(bool sending)
{
    if (!sending) {
        suggestButton->setText(QStringLiteral("suggest current feed"));
        return;
    }
    suggestButton->setText(QStringLiteral("sending..."));
    suggestButton->setEnabled(false);
}

void MainWindow::enableSuggest()
{
    suggestButton->setEnabled(true);
}

void MainWindow::showMessage(const QString &text)
{
    platform.messageBox(this, QStringLiteral("Wirelark"), text);
}

void MainWindow::showExitSplash()
{
    hide();
    // A second exit reuses the splash already made, in the window's place of the moment.
    if (!exitSplash)
        exitSplash = new ExitSplash(this, normalIcon);
    exitSplash->placeSplash();
    exitSplash->show();
}

// The followed feeds

void MainWindow::showFeedsChanged(qint64 feed)
{
    const QList<FeedRow> &rows = following.feeds();
    if (feed != 0)
        feedsPane->showFeed(rows, feed);
    else
        feedsPane->showFeeds(rows);
    setPaneShown(!rows.isEmpty());
    const qint64 unread = rows.isEmpty() ? 0 : following.unreadTotal();
    setWindowTitle(unread > 0 ? QStringLiteral("%1 (%2)").arg(ProgramTitle).arg(unread)
                              : ProgramTitle);
    if (followedShown && shownFeed != 0 && (feed == 0 || feed == shownFeed)) {
        const FeedRow *row = FindFeed(rows, shownFeed);
        // Left from the pane's menu, or merged into another by a move.
        if (!row) {
            shownFeed = 0;
            storedItems.clear();
            itemList->clear();
        } else {
            shownAddress = row->address;
        }
        showFeedTitle();
        if (itemList->SelectedIndex() < 0)
            showFeedNote();
    }
    showFollowState();
}

void MainWindow::showFollowState()
{
    const QString address = shownFeedAddress();
    const bool followed = !address.isEmpty() && following.followedAt(address);
    followButton->setChecked(followed);
    followButton->setText(followed ? QStringLiteral("Following") : QStringLiteral("Follow"));
}

QString MainWindow::shownFeedAddress() const
{
    return followedShown ? shownAddress : session.channelAddress();
}

void MainWindow::showFeedTitle()
{
    const FeedRow *row = FindFeed(following.feeds(), shownFeed);
    titleLabel->setText(row ? ShownTitle(row->title) : shownAddress);
}

void MainWindow::showFeedNote()
{
    const FeedRow *row = FindFeed(following.feeds(), shownFeed);
    QString note;
    if (!row)
        note = QStringLiteral("No longer following %1.").arg(shownAddress);
    else if (!row->problem.isEmpty())
        note = QStringLiteral("The last fetch failed: %1").arg(row->problem);
    else if (storedItems.isEmpty())
        note = QStringLiteral("Nothing kept from this feed yet: it is fetched in the background.");
    descriptionBox->setPlainText(note);
}

void MainWindow::showFollowedFeed(qint64 feed)
{
    const FeedRow *row = FindFeed(following.feeds(), feed);
    if (!row)
        return;
    followedShown = true;
    shownFeed = feed;
    shownAddress = row->address;
    // The session's fetch under way is left, so GO is free for any address.
    session.abandonFetch();
    feedsPane->selectFeed(feed);
    addressBox->setText(shownAddress);
    showFeedTitle();
    titleLabel->show();
    visitButton->hide();
    followButton->show();
    showFollowState();
    itemList->clear();
    listStoredItems();
    itemList->show();
    descriptionBox->show();
    showFeedNote();
}

void MainWindow::leaveFollowedFeed()
{
    if (!followedShown)
        return;
    followedShown = false;
    shownFeed = 0;
    storedItems.clear();
    feedsPane->selectFeed(0);
}

void MainWindow::listStoredItems()
{
    const int selectedRow = itemList->SelectedIndex();
    const qint64 selected =
        selectedRow >= 0 && selectedRow < storedItems.size() ? storedItems.at(selectedRow).id : 0;
    const StoreResult<QList<ItemRow>> kept = following.items(shownFeed);
    storedItems = kept ? *kept : QList<ItemRow>();
    itemList->clear();
    for (const ItemRow &item : std::as_const(storedItems)) {
        auto *entry =
            new QListWidgetItem(ItemLabel(item.title, TextFormat::Unstated, item.description,
                                          item.html ? TextFormat::Html : TextFormat::Plain),
                                itemList);
        SetBold(entry, !item.read);
        if (item.id == selected)
            itemList->setCurrentItem(entry);
    }
    if (!kept)
        descriptionBox->setPlainText(kept.error());
    else if (itemList->SelectedIndex() < 0)
        showFeedNote();
}

void MainWindow::readStoredEntry(int row)
{
    if (row < 0 || row >= storedItems.size())
        return;
    // A click here acknowledges the session's alert as any other click does.
    session.showItem(-1);
    const ItemRow item = storedItems.at(row);
    descriptionBox->showItem(item);
    if (item.read)
        return;
    // The mark shows only once it is kept.
    const StoreResult<> marked = following.markRead(item.id);
    if (!marked) {
        showMessage(marked.error());
        return;
    }
    // Marking may have listed the items afresh.
    const auto now = std::find_if(storedItems.begin(), storedItems.end(),
                                  [&item](const ItemRow &kept) { return kept.id == item.id; });
    if (now != storedItems.end()) {
        now->read = true;
        SetBold(itemList->item(int(now - storedItems.begin())), false);
    }
    showFeedsChanged();
}

void MainWindow::toggleFollow()
{
    const QString address = shownFeedAddress();
    if (address.isEmpty()) {
        showFollowState();
        return;
    }
    const qint64 followed =
        switchFollowing(address, {}, followedShown ? QString() : session.channelLink());
    if (!followedShown)
        return;
    // A followed feed left stays on show, so the same key follows it again.
    if (followed != 0) {
        shownFeed = followed;
        feedsPane->selectFeed(shownFeed);
        listStoredItems();
    }
    showFeedNote();
}

qint64 MainWindow::switchFollowing(const QString &address, const QString &title,
                                   const QString &siteLink)
{
    qint64 followed = 0;
    if (const std::optional<qint64> feed = following.followedAt(address)) {
        if (const StoreResult<> left = following.unfollow(*feed); !left)
            showMessage(left.error());
    } else if (const StoreResult<qint64> added = following.follow(address, title, siteLink);
               !added) {
        showMessage(added.error());
    } else {
        followed = *added;
    }
    showFeedsChanged();
    return followed;
}

void MainWindow::showNextUnread()
{
    const QList<FeedRow> &rows = following.feeds();
    if (rows.isEmpty())
        return;
    qint64 feed = rows.constFirst().id;
    qint64 item = 0;
    if (followedShown && shownFeed != 0) {
        feed = shownFeed;
        const int row = itemList->SelectedIndex();
        if (row >= 0 && row < storedItems.size())
            item = storedItems.at(row).id;
    }
    const std::optional<std::pair<qint64, qint64>> next = following.nextUnread(feed, item);
    if (!next)
        return;
    if (!followedShown || next->first != shownFeed)
        showFollowedFeed(next->first);
    for (qsizetype i = 0; i < storedItems.size(); ++i) {
        if (storedItems.at(i).id == next->second) {
            itemList->setCurrentRow(int(i));
            itemList->scrollToItem(itemList->item(int(i)));
            readStoredEntry(int(i));
            return;
        }
    }
}

void MainWindow::pageOrNextUnread()
{
    QScrollBar *bar = descriptionBox->verticalScrollBar();
    if (descriptionBox->isVisible() && bar->value() < bar->maximum()) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return;
    }
    showNextUnread();
}

void MainWindow::showEntryMenu(const QPoint &at)
{
    if (followedShown)
        return;
    const QListWidgetItem *entry = itemList->itemAt(at);
    if (!entry)
        return;
    // A directory's entry names a feed by "+" and links to its address.
    const FeedItem chosen = session.items().value(entry->data(EntryItemRole).toInt());
    if (!chosen.title.startsWith(u'+') || chosen.link.isEmpty())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("entryMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *follow = menu->addAction(QStringLiteral("Follow"));
    follow->setCheckable(true);
    follow->setChecked(following.followedAt(chosen.link).has_value());
    const QString title = chosen.title.mid(1).trimmed();
    connect(follow, &QAction::triggered, this,
            [this, address = chosen.link, title] { switchFollowing(address, title, {}); });
    menu->popup(itemList->viewport()->mapToGlobal(at));
}

void MainWindow::showPaneMenu(const QPoint &at)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("feedsMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QTreeWidgetItem *row = feedsPane->itemAt(at);
    const qint64 feed = row ? row->data(0, Qt::UserRole).toLongLong() : 0;
    if (feed != 0) {
        menu->addAction(QStringLiteral("Unfollow"), this, [this, feed] {
            if (const StoreResult<> left = following.unfollow(feed); !left)
                showMessage(left.error());
            showFeedsChanged();
        });
        menu->addSeparator();
    }
    menu->addActions(feedsButton->menu()->actions());
    menu->popup(feedsPane->viewport()->mapToGlobal(at));
}

void MainWindow::importFeeds()
{
    const QString file = chooseFile
                             ? chooseFile(FileChoice::Import)
                             : QFileDialog::getOpenFileName(
                                   this, QStringLiteral("Import feeds"), QDir::homePath(),
                                   QStringLiteral("OPML files (*.opml *.xml);;All files (*)"));
    if (file.isEmpty())
        return;
    const StoreResult<ImportSummary> imported = following.importFile(file);
    if (!imported) {
        showMessage(QStringLiteral("Nothing was imported from %1: %2")
                        .arg(QDir::toNativeSeparators(file), imported.error()));
        return;
    }
    if (imported->added == 0)
        showMessage(QStringLiteral("%1 holds no feed that is not followed already.")
                        .arg(QDir::toNativeSeparators(file)));
    showFeedsChanged();
}

void MainWindow::exportFeeds()
{
    const QString file =
        chooseFile
            ? chooseFile(FileChoice::Export)
            : QFileDialog::getSaveFileName(this, QStringLiteral("Export feeds"),
                                           QDir::home().filePath(QStringLiteral("feeds.opml")),
                                           QStringLiteral("OPML files (*.opml)"));
    if (file.isEmpty())
        return;
    if (const StoreResult<> exported = following.exportFile(file); !exported)
        showMessage(QStringLiteral("The feeds were not exported to %1: %2")
                        .arg(QDir::toNativeSeparators(file), exported.error()));
}
