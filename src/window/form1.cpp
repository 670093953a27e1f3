// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/form1.h"

#include "core/tcpclient.h"
#include "retrieval/feedaddress.h"
#include "window/captionlabel.h"
#include "window/design.h"
#include "window/form2.h"
#include "window/listbox.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <limits>

namespace {

// Builds the reader's main window in code and joins its controls, timer and network client to the
// methods that do the work. The constructor first makes the controls and then connects them, so
// each sender exists by the time it is wired. User actions, timer ticks and client events all
// arrive as signals, while the small helpers below set up a connection, clear stored chunks,
// switch icons and pointer, and tie list entries to item numbers. Closing the window runs the exit
// sequence.
constexpr int EntryItemRole = Qt::UserRole;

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
    // QLineEdit's own limit is 32,767 characters, and longer text would be cut without notice.
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setGeometry(place);
    return edit;
}

} // namespace

Form1::Form1(ReaderState &state, const Settings &settings, const Platform &platform,
             QWidget *parent)
    : QWidget(parent), State(state), settings(settings), platform(platform)
{
    buildControls();
    wireEvents();
}

Form1::~Form1() = default;

void Form1::buildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Wirelark v" WIRELARK_VERSION));
    // With CustomizeWindowHint just the title bar parts named here are asked for; the maximise
    // button is left out, as the size is fixed.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // 5805 by 5655 twips make 387 by 377 logical pixels.
    setFixedSize(Px(5805), Px(5655));
    setPalette(ReaderPalette(palette()));
    setAutoFillBackground(true);

    Picture1 = QIcon(QStringLiteral(":/icons/normal.png"));
    // One icon in two image files, from which Qt picks the better fit for the size asked for.
    Picture2.addFile(QStringLiteral(":/icons/alert.png"));
    Picture2.addFile(QStringLiteral(":/icons/alert-16.png"));
    setWindowIcon(Picture1);

    Label1 = makeLabel(this, "Label1", {}, TwipsRect(240, 120, 4575, 255), false);
    Label1->setFont(CaptionFont(8.25));

    Command2 =
        makeButton(this, "Command2", QStringLiteral("visit"), TwipsRect(5040, 120, 615, 255));

    List1 = new ListBox(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    List1->setSortingEnabled(false);
    // Entries are single lines: the list need not measure each of up to 500 of them.
    List1->setUniformItemSizes(true);
    List1->setGeometry(TwipsRect(240, 600, 5295, 2400));
    List1->setAccessibleName(QStringLiteral("Headlines"));

    Text4 = new QPlainTextEdit(this);
    Text4->setObjectName(QStringLiteral("Text4"));
    Text4->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A bar that came and went would change the width the text wraps to.
    Text4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Otherwise Tab would type a tab character here and the keyboard could not move on along the
    // tab order set below.
    Text4->setTabChangesFocus(true);
    // The text box would otherwise take the lighter base colour of the window's palette; only its
    // own copy is changed.
    QPalette text4Palette = Text4->palette();
    text4Palette.setColor(QPalette::Base, QColor::fromRgb(LightBlue));
    Text4->setPalette(text4Palette);
    Text4->setGeometry(TwipsRect(240, 3240, 5295, 1455));
    Text4->setAccessibleName(QStringLiteral("Description"));

    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Plain);
    Line1->setLineWidth(1);
    // The added 1 counts both end pixels: from 8 to 368 is 361 pixels wide.
    Line1->setGeometry(Px(120), Px(4800), Px(5520) - Px(120) + 1, 1);

    Label2 = makeLabel(this, "Label2", QStringLiteral("URL:"), TwipsRect(120, 4920, 375, 255));
    Label2->setFont(CaptionFont(8.25));

    Text1 = makeLineEdit(this, "Text1", TwipsRect(600, 4920, 4335, 285));
    Text1->setAccessibleName(QStringLiteral("Feed address"));
    Label2->setBuddy(Text1);

    Command1 = makeButton(this, "Command1", QStringLiteral("GO"), TwipsRect(5040, 4920, 615, 255));
    Command3 = makeButton(this, "Command3", QStringLiteral("get news list"),
                          TwipsRect(120, 5280, 2295, 255));

    Label3 = makeLabel(this, "Label3", QStringLiteral("00:00"), TwipsRect(2520, 5280, 735, 255));
    // Replaces the left alignment makeLabel has set, to centre the time in its box.
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    Command4 = makeButton(this, "Command4", QStringLiteral("suggest current feed"),
                          TwipsRect(3360, 5280, 2295, 255));

    // Lies below the client area and is never shown.
    Text2 = makeLineEdit(this, "Text2", TwipsRect(240, 6000, 1215, 285));
    Text2->hide();

    // Each call places the second control right after the first, so the calls must run in chain
    // order: Command1, Text1, Command2, List1, Text4, Command3, Command4.
    setTabOrder(Command1, Text1);
    setTabOrder(Text1, Command2);
    setTabOrder(Command2, List1);
    setTabOrder(List1, Text4);
    setTabOrder(Text4, Command3);
    setTabOrder(Command3, Command4);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(PollInterval);
    // Starting before wireEvents loses no tick, since timeouts are delivered by the event loop and
    // not during construction.
    Timer1->start();

    // The platform object supplies the client, so the window does not fix which kind it talks
    // through. It must exist before wireEvents connects its signals.
    Winsock1 = platform.makeClient(this);
    Winsock1->setObjectName(QStringLiteral("Winsock1"));
}

void Form1::wireEvents()
{
    connect(Command1, &QPushButton::clicked, this, &Form1::StartFetch);
    connect(Command2, &QPushButton::clicked, this, &Form1::VisitChannel);
    connect(Command3, &QPushButton::clicked, this, &Form1::LoadDirectory);
    connect(Command4, &QPushButton::clicked, this, &Form1::SuggestFeed);
    // Mouse and keyboard have separate signals here, and both lead to the same method, so moving
    // through the list by key shows descriptions as clicking does.
    connect(List1, &QListWidget::clicked, this, &Form1::ShowItemDescription);
    connect(List1, &ListBox::selectionMovedByKey, this, &Form1::ShowItemDescription);
    connect(List1, &QListWidget::doubleClicked, this, &Form1::OpenItem);
    connect(Timer1, &QTimer::timeout, this, &Form1::PollTick);
    connect(Winsock1, &TcpClient::connected, this, &Form1::SendRequest);
    connect(Winsock1, &TcpClient::dataArrival, this, &Form1::CaptureChunk);
    connect(Winsock1, &TcpClient::closed, this, &Form1::FinishFetch);
    connect(Winsock1, &TcpClient::failed, this, &Form1::ConnectionFailed);
}

void Form1::closeEvent(QCloseEvent *event)
{
    // ShutDown hides this window and keeps events running while the splash is shown, so this
    // handler returns only after that wait, if at all.
    ShutDown();
    event->accept();
}

void Form1::SetBusyPointer(bool busy)
{
    if (busy) {
        // Qt stacks override cursors. One is pushed only when there is none, so repeated busy
        // calls do not pile up.
        if (!QGuiApplication::overrideCursor())
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    // Empties the whole stack, so a single call with false brings back the normal pointer however
    // many overrides were set.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void Form1::SetClientHost(const QString &host)
{
    Winsock1->SetRemoteHost(host);
    // Records that the client has been given a host; ConnectClient comes through here too, so the
    // flag is set on both ways.
    ClientHostSet = true;
}

void Form1::ConnectClient(const QString &address)
{
    // Host, port and the secure setting all come from the one address and must be in place before
    // Connect. PollUnderWay is cleared first too, so that nothing Connect sets off finds it still
    // set.
    const FeedEndpoint end = EndpointOf(address);
    SetClientHost(end.host);
    Winsock1->SetRemotePort(end.port);
    Winsock1->SetSecure(end.secure);
    PollUnderWay = false;
    Winsock1->Connect();
}

void Form1::HideResults()
{
    Command2->hide();
    List1->hide();
    Text4->hide();
    Label1->hide();
}

void Form1::EmptyChunkStore()
{
    // Slots count from 1 up to and including LastSlot; slot 0 is not touched.
    for (int slot = 1; slot <= LastSlot; ++slot)
        State.ChunkStore[slot].clear();
}

void Form1::ShowNormalIcon()
{
    setWindowIcon(Picture1);
}

void Form1::ShowAlertIcon()
{
    setWindowIcon(Picture2);
}

void Form1::AddListEntry(const QString &text, int item)
{
    // Giving List1 as the parent appends the entry, and with sorting off it stays in that order.
    // The item number travels with the entry, so a row need not equal its item's number.
    auto *entry = new QListWidgetItem(text, List1);
    entry->setData(EntryItemRole, item);
}

int Form1::SelectedItem() const
{
    const int index = List1->SelectedIndex();
    // A negative index means no selection and gives -1; it is tested first because item() returns
    // null for such a row. Otherwise the result is the number AddListEntry stored, not the row.
    return index < 0 ? -1 : List1->item(index)->data(EntryItemRole).toInt();
}
