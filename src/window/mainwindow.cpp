// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/mainwindow.h"

#include "parsing/feedparser.h"
#include "session/readersession.h"
#include "window/captionlabel.h"
#include "window/descriptionview.h"
#include "window/design.h"
#include "window/exitsplash.h"
#include "window/fetchtime.h"
#include "window/listbox.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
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

const QString SizeKey = QStringLiteral("window/size");
const QString MaximizedKey = QStringLiteral("window/maximized");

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

} // namespace

MainWindow::MainWindow(ReaderSession &session, const Platform &platform, QWidget *parent)
    : QWidget(parent), session(session), platform(platform)
{
    buildControls();
    wireEvents();
    session.setView(this);
}

MainWindow::~MainWindow()
{
    session.setView(nullptr);
}

void MainWindow::buildControls()
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Wirelark v" WIRELARK_VERSION));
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

    setTabOrder(goButton, addressBox);
    setTabOrder(addressBox, visitButton);
    setTabOrder(visitButton, itemList);
    setTabOrder(itemList, descriptionBox);
    setTabOrder(descriptionBox, directoryButton);
    setTabOrder(directoryButton, suggestButton);
}

void MainWindow::wireEvents()
{
    connect(goButton, &QPushButton::clicked, this, [this] { session.fetch(); });
    // Enter in the address box does what GO does, and nothing while GO cannot be pressed.
    connect(addressBox, &QLineEdit::returnPressed, this, [this] {
        if (goButton->isEnabled())
            goButton->click();
    });
    // GO takes another address while a fetch is under way (Escape leaves it: keyPressEvent).
    connect(addressBox, &QLineEdit::textEdited, this,
            [this](const QString &text) { session.addressEdited(text); });
    connect(visitButton, &QPushButton::clicked, this, [this] { session.visitChannel(); });
    connect(directoryButton, &QPushButton::clicked, this, [this] { session.fetchDirectoryList(); });
    connect(suggestButton, &QPushButton::clicked, this, [this] { session.suggestFeed(); });
    connect(itemList, &QListWidget::clicked, this, &MainWindow::showSelectedItem);
    connect(itemList, &ListBox::selectionMovedByKey, this, &MainWindow::showSelectedItem);
    connect(itemList, &QListWidget::doubleClicked, this, &MainWindow::openSelectedItem);
    connect(descriptionBox, &DescriptionView::linkPicked, this,
            [this](const QString &link) { session.openLink(link); });
}

void MainWindow::showSelectedItem()
{
    session.showItem(selectedItem());
}

void MainWindow::openSelectedItem()
{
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
    // The list and the description share the new height and take the new width; the rest
    // keeps its place relative to its edge, the time between the buttons below.
    const int wider = std::max(0, width() - DesignSize.width());
    const int taller = std::max(0, height() - DesignSize.height());
    const int listTaller = taller / 2;
    titleLabel->setGeometry(TitlePlace.adjusted(0, 0, wider, 0));
    visitButton->setGeometry(VisitPlace.translated(wider, 0));
    itemList->setGeometry(ListPlace.adjusted(0, 0, wider, listTaller));
    descriptionBox->setGeometry(
        DescriptionPlace.translated(0, listTaller).adjusted(0, 0, wider, taller - listTaller));
    separator->setGeometry(SeparatorPlace.translated(0, taller).adjusted(0, 0, wider, 0));
    addressCaption->setGeometry(CaptionPlace.translated(0, taller));
    addressBox->setGeometry(AddressPlace.translated(0, taller).adjusted(0, 0, wider, 0));
    goButton->setGeometry(GoPlace.translated(wider, taller));
    directoryButton->setGeometry(DirectoryPlace.translated(0, taller));
    timeLabel->setGeometry(TimePlace.translated(wider / 2, taller));
    suggestButton->setGeometry(SuggestPlace.translated(wider, taller));
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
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
    const bool noFeed = parse.shape == FeedParse::Shape::NoFeed;
    const bool showOtherText = noFeed && suggestButton->isEnabled();

    // The parse dispatches no events, so the order in which the controls are written here
    // cannot be seen. The list is always cleared first, and the title's caption always
    // written; a parse only ever shows controls, it never hides one.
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
    // What is no item shows its words, never its markup.
    if (parse.otherText)
        descriptionBox->setPlainText(noFeed ? NotFeedText(*parse.otherText)
                                            : PageText(*parse.otherText));
    if (!parse.entries.isEmpty())
        itemList->setVisible(true);
    if (!parse.entries.isEmpty() || showOtherText)
        descriptionBox->setVisible(true);
}

void MainWindow::showFailure(const QString &text, const QString &page)
{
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
