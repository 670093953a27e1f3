// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/mainwindow.h"

#include "parsing/feedparser.h"
#include "session/readersession.h"
#include "window/captionlabel.h"
#include "window/design.h"
#include "window/exitsplash.h"
#include "window/fetchtime.h"
#include "window/listbox.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <limits>

namespace {

constexpr int EntryItemRole = Qt::UserRole;
const QString CrLf = QStringLiteral("\r\n");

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
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Px(5805), Px(5655));
    setPalette(ReaderPalette(palette()));
    setAutoFillBackground(true);

    normalIcon = QIcon(QStringLiteral(":/icons/normal.png"));
    alertIcon.addFile(QStringLiteral(":/icons/alert.png"));
    alertIcon.addFile(QStringLiteral(":/icons/alert-16.png"));
    setWindowIcon(normalIcon);

    titleLabel = makeLabel(this, "titleLabel", {}, TwipsRect(240, 120, 4575, 255), false);
    titleLabel->setFont(CaptionFont(8.25));

    visitButton =
        makeButton(this, "visitButton", QStringLiteral("visit"), TwipsRect(5040, 120, 615, 255));

    itemList = new ListBox(this);
    itemList->setObjectName(QStringLiteral("itemList"));
    itemList->setSelectionMode(QAbstractItemView::SingleSelection);
    itemList->setSortingEnabled(false);
    // Entries are single lines: the list need not measure each of up to 500 of them.
    itemList->setUniformItemSizes(true);
    itemList->setGeometry(TwipsRect(240, 600, 5295, 2400));
    itemList->setAccessibleName(QStringLiteral("Headlines"));

    descriptionBox = new QPlainTextEdit(this);
    descriptionBox->setObjectName(QStringLiteral("descriptionBox"));
    descriptionBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    descriptionBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    descriptionBox->setTabChangesFocus(true);
    QPalette descriptionPalette = descriptionBox->palette();
    descriptionPalette.setColor(QPalette::Base, QColor::fromRgb(LightBlue));
    descriptionBox->setPalette(descriptionPalette);
    descriptionBox->setGeometry(TwipsRect(240, 3240, 5295, 1455));
    descriptionBox->setAccessibleName(QStringLiteral("Description"));

    separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setLineWidth(1);
    separator->setGeometry(Px(120), Px(4800), Px(5520) - Px(120) + 1, 1);

    addressCaption =
        makeLabel(this, "addressCaption", QStringLiteral("URL:"), TwipsRect(120, 4920, 375, 255));
    addressCaption->setFont(CaptionFont(8.25));

    addressBox = makeLineEdit(this, "addressBox", TwipsRect(600, 4920, 4335, 285));
    addressBox->setAccessibleName(QStringLiteral("Feed address"));
    addressCaption->setBuddy(addressBox);

    goButton = makeButton(this, "goButton", QStringLiteral("GO"), TwipsRect(5040, 4920, 615, 255));
    directoryButton = makeButton(this, "directoryButton", QStringLiteral("get news list"),
                                 TwipsRect(120, 5280, 2295, 255));

    timeLabel =
        makeLabel(this, "timeLabel", QStringLiteral("00:00"), TwipsRect(2520, 5280, 735, 255));
    timeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    suggestButton = makeButton(this, "suggestButton", QStringLiteral("suggest current feed"),
                               TwipsRect(3360, 5280, 2295, 255));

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
    connect(visitButton, &QPushButton::clicked, this, [this] { session.visitChannel(); });
    connect(directoryButton, &QPushButton::clicked, this, [this] { session.fetchDirectoryList(); });
    connect(suggestButton, &QPushButton::clicked, this, [this] { session.suggestFeed(); });
    connect(itemList, &QListWidget::clicked, this, &MainWindow::showSelectedItem);
    connect(itemList, &ListBox::selectionMovedByKey, this, &MainWindow::showSelectedItem);
    connect(itemList, &QListWidget::doubleClicked, this, &MainWindow::openSelectedItem);
}

void MainWindow::showSelectedItem()
{
    session.showItem(selectedItem());
}

void MainWindow::openSelectedItem()
{
    session.openItem(selectedItem());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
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
        auto *row = new QListWidgetItem(entry.text, itemList);
        // Each entry carries its own item, so an item without a title before it does not
        // shift what the entry shows.
        row->setData(EntryItemRole, int(entry.item));
    }
    titleLabel->setText(noFeed               ? QStringLiteral("...")
                        : parse.channelTitle ? *parse.channelTitle + CrLf
                                             : QString());
    if (parse.channelTitle || showOtherText)
        titleLabel->setVisible(true);
    if (parse.channelLink)
        visitButton->setVisible(true);
    if (parse.otherText)
        descriptionBox->setPlainText(*parse.otherText);
    if (!parse.entries.isEmpty())
        itemList->setVisible(true);
    if (!parse.entries.isEmpty() || showOtherText)
        descriptionBox->setVisible(true);
}

void MainWindow::showFailure(const QString &text)
{
    itemList->clear();
    hideResults();
    titleLabel->setText(QStringLiteral("..."));
    titleLabel->show();
    descriptionBox->setPlainText(text);
    descriptionBox->show();
}

void MainWindow::showDescription(const QString &text, bool reveal)
{
    descriptionBox->setPlainText(text);
    if (reveal)
        descriptionBox->setVisible(true);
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
