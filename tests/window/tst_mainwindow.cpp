// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls.h"
#include "feeds.h"
#include "testreader.h"
#include "window/captionlabel.h"
#include "window/descriptionview.h"
#include "window/exitsplash.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>

// Exercises the reader's main window through Qt Test: its geometry, resizing, saved size, colours,
// focus order, Enter key, icons and caption fitting. Qt Test runs init() before and cleanup()
// after each test function, and again for every row that a matching _data() slot supplies, so each
// run starts with a fresh TestReader and its window. Tests reach the controls by object name or
// through Ui(), and drive the session, transport log and parser through the reader. A test that
// needs a second window, or one built under another palette, calls openReader() again; control
// pointers taken before that call are then stale.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void windowFrame();
    void controls_data();
    void controls();
    void growsWithTheWindow_data();
    void growsWithTheWindow();
    void remembersItsSize();
    void alignmentsAndColours();
    void readableUnderADarkTheme_data();
    void readableUnderADarkTheme();
    void splashReadableUnderADarkTheme();
    void startsWithResultsHiddenAndTimerRunning();
    void tabOrder();
    void enterInTheAddressBoxIsGo();
    void textsShowAsWrittenAndWithoutLimit();
    void keepsTheAlertIconInBothSizes();
    void shortCaptionsAreNotCut_data();
    void shortCaptionsAreNotCut();

private:
    // A fresh window; the one before goes first, so its working directory is back in place.
    void openReader();

    // Owns everything a test works on, the window included; resetting it ends the window's life
    // too.
    std::unique_ptr<TestReader> reader;
    // Borrowed pointer to a member of *reader. It must be set again whenever reader is replaced,
    // and must not be deleted.
    MainWindow *window = nullptr;
};

void TestMainWindow::openReader()
{
    // The assignment below alone would not do: make_unique would build the new reader before the
    // old one was destroyed, and the two would overlap.
    reader.reset();
    reader = std::make_unique<TestReader>();
    window = &reader->window;
}

void TestMainWindow::init()
{
    // Tests that open a second reader go through the same function, so there is one place where
    // reader and window are set together.
    openReader();
    QVERIFY(reader->workDirReady());
}

void TestMainWindow::cleanup()
{
    // Cleared along with the reader, so that no pointer to a destroyed window stays behind between
    // tests.
    window = nullptr;
    reader.reset();
}

void TestMainWindow::windowFrame()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Wirelark v1.1.1"));
    // Read before the window is shown or resized, so this is the size it is built with. The resize
    // tests return to the same numbers.
    QCOMPARE(window->size(), QSize(387, 377));
    // Never smaller than the design, as large as the user likes.
    QCOMPARE(window->minimumSize(), QSize(387, 377));
    // QWIDGETSIZE_MAX is Qt's value for a widget without an upper limit.
    QCOMPARE(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(window->palette().color(QPalette::Window), QColor(192, 192, 255));
    QVERIFY(window->autoFillBackground());
}

// Which font a row of controls_data() expects. It travels through the test table as an int and is
// cast back in controls(); Unchecked matches neither font branch there.
enum class Face
{
    Unchecked,
    Caption, // bold, 8.25 points
    Plain,   // the application's font
};

// One row for each control at the design size. The caption column is compared for buttons and
// labels only, so its empty text in the list, description and address rows checks nothing.
void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("face");
    // What a screen reader tells; empty where it is not checked.
    QTest::addColumn<QString>("accessibleName");

    const int caption = int(Face::Caption);
    const int plain = int(Face::Plain);
    const int unchecked = int(Face::Unchecked);
    // Twips divided by 15.
    QTest::newRow("titleLabel") << "titleLabel" << QRect(16, 8, 305, 17) << "" << caption << "";
    // At 96 dots per inch 15 twips make one pixel; the list's width of 353, for example, stands
    // for 5295 twips.
    QTest::newRow("visitButton") << "visitButton" << QRect(336, 8, 41, 17) << "visit" << caption
                                 << "";
    QTest::newRow("itemList") << "itemList" << QRect(16, 40, 353, 160) << "" << plain
                              << "Headlines";
    QTest::newRow("descriptionBox")
        << "descriptionBox" << QRect(16, 216, 353, 97) << "" << plain << "Description";
    QTest::newRow("separator") << "separator" << QRect(8, 320, 361, 1) << "" << unchecked << "";
    QTest::newRow("addressCaption")
        << "addressCaption" << QRect(8, 328, 25, 17) << "URL:" << caption << "URL:";
    QTest::newRow("addressBox") << "addressBox" << QRect(40, 328, 289, 19) << "" << plain
                                << "Feed address";
    QTest::newRow("goButton") << "goButton" << QRect(336, 328, 41, 17) << "GO" << caption << "GO";
    QTest::newRow("directoryButton")
        << "directoryButton" << QRect(8, 352, 153, 17) << "get news list" << caption << "";
    QTest::newRow("timeLabel") << "timeLabel" << QRect(168, 352, 49, 17) << "00:00" << plain << "";
    QTest::newRow("suggestButton") << "suggestButton" << QRect(224, 352, 153, 17)
                                   << "suggest current feed" << caption << "suggest current feed";
}

void TestMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(int, face);
    QFETCH(QString, accessibleName);

    // findChild() gives null when no child has this object name. QVERIFY then leaves the function,
    // so the lines below may use the pointer freely.
    auto *control = window->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);
    QVERIFY(control->isEnabled());
    // The casts choose the checks by the control's real type, so a row needs no column for it. A
    // control that is neither button nor label goes straight on to the font checks.
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), caption);
        // In a dialog, a default or auto-default button is pressed by Enter, whichever field has
        // the focus.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    } else if (auto *label = qobject_cast<QLabel *>(control)) {
        QCOMPARE(label->text(), caption);
        // Feed titles are shown as written, on the window's own background.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!label->autoFillBackground());
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }
    if (Face(face) == Face::Caption) {
        QCOMPARE(control->font().weight(), QFont::Bold);
        // 8.25 points are 11 pixels at 96 dots per inch.
        QCOMPARE(control->font().pointSizeF(), 8.25);
    } else if (Face(face) == Face::Plain) {
        QCOMPARE(control->font(), QApplication::font());
    }
    if (!accessibleName.isEmpty()) {
        // The interface belongs to Qt's accessibility cache and must not be deleted here.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), accessibleName);
    }
}

// Rows for a window of 587 by 477 instead of 387 by 377. Each is the rectangle from
// controls_data() with the extra 200 and 100 shared out.
void TestMainWindow::growsWithTheWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");

    // 200 wider and 100 taller than the design: the list and the description take the
    // width and half the height each; the rest keeps its place relative to its edge.
    QTest::newRow("titleLabel") << "titleLabel" << QRect(16, 8, 505, 17);
    QTest::newRow("visitButton") << "visitButton" << QRect(536, 8, 41, 17);
    // Width 353 + 200 = 553, and height 160 + 50 = 210.
    QTest::newRow("itemList") << "itemList" << QRect(16, 40, 553, 210);
    // Pushed down by the list's growth, 216 + 50 = 266, and itself 50 taller, 97 + 50 = 147. Its
    // lower edge thus moves by the full 100.
    QTest::newRow("descriptionBox") << "descriptionBox" << QRect(16, 266, 553, 147);
    QTest::newRow("separator") << "separator" << QRect(8, 420, 561, 1);
    QTest::newRow("addressCaption") << "addressCaption" << QRect(8, 428, 25, 17);
    QTest::newRow("addressBox") << "addressBox" << QRect(40, 428, 489, 19);
    QTest::newRow("goButton") << "goButton" << QRect(536, 428, 41, 17);
    QTest::newRow("directoryButton") << "directoryButton" << QRect(8, 452, 153, 17);
    // Takes half the extra width as an offset, 168 + 100 = 268, so it stays midway between the two
    // buttons beside it, one of which is held left and the other right.
    QTest::newRow("timeLabel") << "timeLabel" << QRect(268, 452, 49, 17);
    QTest::newRow("suggestButton") << "suggestButton" << QRect(424, 452, 153, 17);
}

void TestMainWindow::growsWithTheWindow()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->resize(587, 477);
    // The window system may apply a resize later, so the size is polled until it arrives. Reading
    // the geometry at once could still give the old layout.
    QTRY_COMPARE(window->size(), QSize(587, 477));
    auto *control = window->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);

    // Back at the design size, everything is where the design puts it.
    window->resize(387, 377);
    QTRY_COMPARE(window->size(), QSize(387, 377));
    // Checked in every row, whichever control the row names: this box both moves and grows, so it
    // shows whether the layout can be undone.
    QCOMPARE(window->findChild<QWidget *>(QStringLiteral("descriptionBox"))->geometry(),
             QRect(16, 216, 353, 97));
}

// The size goes to the reader's own settings, never into the saved-address file.
void TestMainWindow::remembersItsSize()
{
    // Stands apart from the reader's working directory, because the settings file has to outlive
    // the readers that openReader() replaces.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("wirelark.conf"));
    // A relative name, so the file lands in the current working directory.
    QFile saved(QStringLiteral("RADirizur.ini"));
    QVERIFY(saved.open(QIODevice::WriteOnly));
    saved.write("http://news.example/feed.xml\r\n");
    saved.close();
    {
        // The block matters: QSettings writes its pending changes when destroyed, so the file is
        // complete before another QSettings opens it.
        QSettings store(path, QSettings::IniFormat);
        window->resize(500, 400);
        window->saveSize(store);
    }
    // Compared byte for byte, line ending included, to show that saveSize() left the address file
    // alone.
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("http://news.example/feed.xml\r\n"));
    saved.close();
    openReader();
    // A new window starts at the design size. Without this check the 500 by 400 below might come
    // from somewhere other than restoreSize().
    QCOMPARE(window->size(), QSize(387, 377));
    {
        QSettings store(path, QSettings::IniFormat);
        window->restoreSize(store);
    }
    QCOMPARE(window->size(), QSize(500, 400));

    // A size below the design is never taken back, and a maximised window comes back so.
    {
        QSettings store(path, QSettings::IniFormat);
        // Written by hand, since a window with a minimum size would not produce 100 by 100 itself.
        // The keys have to match those that restoreSize() reads.
        store.setValue(QStringLiteral("window/size"), QSize(100, 100));
        store.setValue(QStringLiteral("window/maximized"), true);
    }
    openReader();
    {
        QSettings store(path, QSettings::IniFormat);
        window->restoreSize(store);
    }
    // Both values are judged separately: the size that is too small is dropped, while the
    // maximised flag stored beside it still takes effect.
    QCOMPARE(window->size(), QSize(387, 377));
    QVERIFY(window->windowState() & Qt::WindowMaximized);
}

void TestMainWindow::alignmentsAndColours()
{
    // Base is the palette role a text view paints behind its text; Window, tested in
    // windowFrame(), is the ground of the window itself.
    QCOMPARE(Ui(*window).descriptionBox->palette().color(QPalette::Base), QColor(192, 192, 255));
    QCOMPARE(Ui(*window).timeLabel->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    // A title and its line break must not be centred half out of the one-line box.
    QCOMPARE(Ui(*window).titleLabel->alignment() & Qt::AlignVertical_Mask, Qt::AlignTop);
}

namespace {

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(QRgb colour)
{
    // Turns an sRGB value from 0 to 255 into linear light from 0 to 1. For 192, c is 0.753 and the
    // result about 0.527; the light blue (192, 192, 255) then has a luminance of about 0.561.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

// The order of the arguments does not matter, and the result runs from 1 for equal colours to 21
// for black on white. On the light blue, black text gives about 12.2 and white text about 1.7.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The commonest colour of the area is its background; the pixel that stands out most from it
// is the core of a glyph, since text is drawn opaque at its centre.
struct AreaColours
{
    QRgb background = 0;
    // 1 is the lowest possible ratio, so an area of a single colour, or an empty one, keeps it and
    // fails the 4.5 limit.
    double textContrast = 1;
};

// Works in two passes, because contrast can be measured only once the background is settled. The
// area is in image coordinates and must lie inside the image.
AreaColours areaColours(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // bottom() and right() of a QRect are the last pixels inside it, hence <= in both loops.
        // Alpha is forced to 255 so that pixels differing only there count as one colour.
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000];
    }
    AreaColours colours;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            colours.background = it.key();
        }
    }
    // Smoothed glyph edges blend text and ground and so contrast less than the core; taking the
    // maximum passes over them.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        colours.textContrast =
            std::max(colours.textContrast, contrast(it.key(), colours.background));
    return colours;
}

// A theme of light text on dark grounds, as Breeze Dark or Adwaita-dark give.
QPalette darkTheme()
{
    // The first colour is for buttons, the second for windows; QPalette works out the other roles
    // from them, with light text because the grounds are dark.
    return QPalette(QColor(0x31, 0x36, 0x3b), QColor(0x2a, 0x2e, 0x32));
}

} // namespace

void TestMainWindow::readableUnderADarkTheme_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRgb>("background");

    // qRgb() sets alpha to 255, so no real colour in this table equals QRgb(0), which is free to
    // mean that the ground is not compared.
    const QRgb lightBlue = qRgb(192, 192, 255);
    QTest::newRow("titleLabel, channel title") << "titleLabel" << lightBlue;
    QTest::newRow("addressCaption, URL:") << "addressCaption" << lightBlue;
    QTest::newRow("timeLabel, time") << "timeLabel" << lightBlue;
    QTest::newRow("itemList, entries") << "itemList" << qRgb(255, 255, 255);
    QTest::newRow("descriptionBox, description") << "descriptionBox" << lightBlue;
    QTest::newRow("addressBox, address") << "addressBox" << qRgb(255, 255, 255);
    // A button's face is shaded: only its text is measured.
    QTest::newRow("goButton, GO") << "goButton" << QRgb(0);
    QTest::newRow("directoryButton, get news list") << "directoryButton" << QRgb(0);
}

// With the desktop's dark theme applied to the application, the window still looks as it is
// drawn: its own light grounds, and on each of them text in strong contrast.
void TestMainWindow::readableUnderADarkTheme()
{
    QFETCH(QString, control);
    QFETCH(QRgb, background);

    const QPalette before = QApplication::palette();
    QApplication::setPalette(darkTheme());
    // QCOMPARE and QVERIFY leave the function on failure. The guard puts the palette back even
    // then, or later tests would run under the dark theme.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    // Made under the dark theme, as at a start on such a desktop.
    openReader();
    // Collected only now, since openReader() has replaced the window that init() made.
    const WindowControls ui = Ui(*window);
    ui.titleLabel->setText(QStringLiteral("WORLD NEWS"));
    ui.itemList->addItem(QStringLiteral("»» Headline of the hour"));
    ui.descriptionBox->setPlainText(QStringLiteral("What happened, told in a few words."));
    ui.addressBox->setText(QStringLiteral("http://news.example/feed.xml"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // A fixed opaque format, so that the pixel values can be compared directly with the colours in
    // the table.
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QWidget *widget = Control<QWidget>(*window, qPrintable(control));
    // Inside frames and bevels: only the ground and the text.
    QRect area;
    if (control == QStringLiteral("itemList")) {
        // One row is enough, and it keeps the empty part of the list out. visualItemRect() is in
        // viewport coordinates, while the image covers the whole window, hence the mapping.
        const QRect row = ui.itemList->visualItemRect(ui.itemList->item(0));
        area = QRect(ui.itemList->viewport()->mapTo(window, row.topLeft()), row.size());
    } else if (control == QStringLiteral("descriptionBox")) {
        // The viewport leaves out the frame and the scroll bar, whose colours would otherwise
        // count as text.
        const QWidget *viewport = ui.descriptionBox->viewport();
        area = QRect(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
    } else {
        // Labels are measured whole; the address box and the buttons lose 4 pixels on each side.
        // The GO button, 41 by 17 at (336, 328), becomes 33 by 9 at (340, 332).
        const int inset = qobject_cast<const QLabel *>(widget) ? 0 : 4;
        area = widget->geometry().adjusted(inset, inset, -inset, -inset);
    }
    const AreaColours colours = areaColours(image, area);
    // Saved ahead of the checks, as a failing check returns at once and would leave no picture of
    // a weak contrast.
    if (QTest::currentTestFailed() || colours.textContrast < 4.5)
        image.save(QDir::temp().filePath(QStringLiteral("dark-theme-%1.png").arg(control)));
    if (background != 0)
        QCOMPARE(QColor(colours.background), QColor(background));
    // 4.5 to 1 is the least contrast the web guidelines accept for text of normal size.
    QVERIFY2(colours.textContrast >= 4.5,
             qPrintable(QStringLiteral("contrast %1:1").arg(colours.textContrast)));
}

// The splash window of the exit has the same light blue ground and the same need.
void TestMainWindow::splashReadableUnderADarkTheme()
{
    const QPalette before = QApplication::palette();
    QApplication::setPalette(darkTheme());
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    openReader();
    auto *splash = new ExitSplash(window, NormalIcon());
    // grab() renders a widget that has never been shown, so the splash need not appear on the
    // screen.
    const QImage image = splash->grab().toImage().convertToFormat(QImage::Format_RGB32);

    for (const char *name : {"productLabel", "makerLabel", "versionLabel", "bannerLabel"}) {
        const QLabel *label = Control<QLabel>(*splash, name);
        // geometry() is relative to the label's parent, so it fits this image as long as the
        // labels sit directly on the splash.
        const AreaColours colours = areaColours(image, label->geometry());
        QCOMPARE(QColor(colours.background), QColor(192, 192, 255));
        QVERIFY2(colours.textContrast >= 4.5,
                 qPrintable(label->text() +
                            QStringLiteral(": contrast %1:1").arg(colours.textContrast)));
    }
}

void TestMainWindow::startsWithResultsHiddenAndTimerRunning()
{
    // Started before the window is shown, so the checks see the state a user first meets.
    reader->session.start();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // isVisible() is false for every child of an unshown window, so these checks mean something
    // only after the window is exposed. The casts give the list one element type.
    for (QWidget *hidden : {static_cast<QWidget *>(Ui(*window).titleLabel),
                            static_cast<QWidget *>(Ui(*window).visitButton),
                            static_cast<QWidget *>(Ui(*window).itemList),
                            static_cast<QWidget *>(Ui(*window).descriptionBox)})
        QVERIFY(!hidden->isVisible());
    for (QWidget *shown : {static_cast<QWidget *>(Ui(*window).addressBox),
                           static_cast<QWidget *>(Ui(*window).addressCaption),
                           static_cast<QWidget *>(Ui(*window).timeLabel),
                           static_cast<QWidget *>(Ui(*window).separator),
                           static_cast<QWidget *>(Ui(*window).goButton),
                           static_cast<QWidget *>(Ui(*window).directoryButton),
                           static_cast<QWidget *>(Ui(*window).suggestButton)})
        QVERIFY(shown->isVisible());
    QCOMPARE(Ui(*window).timeLabel->text(), QStringLiteral("00:00"));
    QVERIFY(PollTimer(reader->session)->isActive());
    // In milliseconds, so the timer fires once a minute.
    QCOMPARE(PollTimer(reader->session)->interval(), 60000);
    QVERIFY(reader->showsIcon(NormalIcon()));
}

// Enter in the address box fetches as GO does, and like GO does nothing while a fetch holds
// GO disabled.
void TestMainWindow::enterInTheAddressBoxIsGo()
{
    Ui(*window).addressBox->setText(QStringLiteral("http://news.example/feed.xml"));
    // Return is the main key and Enter the one on the number pad; Qt reports them as different
    // keys, and the test uses one for each press.
    QTest::keyClick(Ui(*window).addressBox, Qt::Key_Return);
    // The whole log is compared, so a second connection would fail as well. Port 80 is the default
    // for an http address that names none.
    QCOMPARE(reader->tp.log.calls, QStringList{QStringLiteral("connectToHost news.example:80")});
    QVERIFY(!Ui(*window).goButton->isEnabled());

    // Nothing has answered the first request, so GO is still disabled. The log and the number of
    // clients must stay as they were.
    QTest::keyClick(Ui(*window).addressBox, Qt::Key_Enter);
    QCOMPARE(reader->tp.log.calls, QStringList{QStringLiteral("connectToHost news.example:80")});
    QCOMPARE(reader->tp.clients.size(), 1);
    ResetCursor();
}

void TestMainWindow::tabOrder()
{
    const QList<QWidget *> expected{Ui(*window).goButton,       Ui(*window).addressBox,
                                    Ui(*window).visitButton,    Ui(*window).itemList,
                                    Ui(*window).descriptionBox, Ui(*window).directoryButton,
                                    Ui(*window).suggestButton};
    // Compares neighbours, six pairs for seven controls; the step from the last control back to
    // the first is not checked.
    for (qsizetype i = 0; i + 1 < expected.size(); ++i) {
        QWidget *next = expected[i]->nextInFocusChain();
        // The focus chain also holds labels, hidden widgets and inner parts of controls, which are
        // passed over. isHidden() is true only for widgets hidden explicitly, so it works here
        // although the window is not shown.
        while (next->focusPolicy() == Qt::NoFocus || next->isHidden() ||
               next == Ui(*window).descriptionBox->viewport())
            next = next->nextInFocusChain();
        QCOMPARE(next, expected[i + 1]);
    }
    // The chain alone does not prove that Tab leaves the box, as a text edit can keep the key for
    // itself.
    QVERIFY(Ui(*window).descriptionBox->tabChangesFocus());
}

void TestMainWindow::textsShowAsWrittenAndWithoutLimit()
{
    QVERIFY(Ui(*window).addressBox->maxLength() > 1000000);
    // 9 + 40000 = 40009 characters, more than the 32767 at which a QLineEdit cuts text by default.
    const QString longAddress = QStringLiteral("http://h/") + QString(40000, u'x');
    Ui(*window).addressBox->setText(longAddress);
    QCOMPARE(Ui(*window).addressBox->text(), longAddress);

    QCOMPARE(Ui(*window).descriptionBox->lineWrapMode(), QTextEdit::WidgetWidth);
    QCOMPARE(Ui(*window).descriptionBox->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(Ui(*window).descriptionBox->isReadOnly());
    QCOMPARE(Ui(*window).itemList->selectionMode(), QAbstractItemView::SingleSelection);
    // Sorting would put the headlines in alphabetical order instead of the order in which they
    // were added.
    QVERIFY(!Ui(*window).itemList->isSortingEnabled());
}

void TestMainWindow::keepsTheAlertIconInBothSizes()
{
    QCOMPARE(window->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
    // A changed title of the same channel raises the alert.
    reader->parse({Feeds::numbered(QStringLiteral("News"), QStringLiteral("Old"), 1)});
    // The first parse only gives the session something to compare with; the alert comes from the
    // different title in this one.
    reader->parse({Feeds::numbered(QStringLiteral("News"), QStringLiteral("New"), 1)});
    QVERIFY(reader->showsIcon(AlertIcon()));
    // Read again from the window, so the sizes belong to the alert icon and not to the normal one
    // checked at the start.
    const QList<QSize> alertSizes = window->windowIcon().availableSizes();
    QVERIFY(alertSizes.contains(QSize(32, 32)));
    QVERIFY(alertSizes.contains(QSize(16, 16)));
}

void TestMainWindow::shortCaptionsAreNotCut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");

    QTest::newRow("address caption") << "addressCaption"
                                     << "URL:";
    // The times with AM or PM have eight characters against five in the starting text 00:00, and
    // must fit the same label, 49 pixels wide.
    QTest::newRow("morning") << "timeLabel"
                             << "10:58 AM";
    QTest::newRow("afternoon") << "timeLabel"
                               << "12:59 PM";
}

void TestMainWindow::shortCaptionsAreNotCut()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);

    // Searched for as CaptionLabel because FittedFont() belongs to that type; a plain QLabel of
    // the same name would not be found.
    auto *label = window->findChild<CaptionLabel *>(name);
    QVERIFY(label);
    label->setText(caption);
    const QFont fitted = label->FittedFont();
    // Measured in fractions of a pixel, so that rounding cannot hide a caption that is slightly
    // too wide.
    QVERIFY(QFontMetricsF(fitted).horizontalAdvance(caption) <= label->contentsRect().width());
    // The font may be changed to fit, but not by giving up its weight: a bold caption has to stay
    // bold.
    QCOMPARE(fitted.weight(), label->font().weight());
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
