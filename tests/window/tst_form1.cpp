// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls.h"
#include "feeds.h"
#include "testreader.h"
#include "window/captionlabel.h"
#include "window/form1.h"
#include "window/form2.h"
#include "window/listbox.h"

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>

// Checks the main window of the feed reader: its frame, the place and look of its controls, its
// readability under a dark desktop palette, its starting state, focus order, text limits, icons
// and caption fitting. Qt Test runs init() and cleanup() around each test and each row of its
// _data() table, so every run begins with a fresh TestReader and window. Tests reach controls by
// object name or through Ui(), which ties them to both. The dark theme tests set the application
// palette first, build a new window under it, render it to an image and measure colours there. The
// palette is shared by the whole process, so they put it back on leaving.
class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void windowFrame();
    void controls_data();
    void controls();
    void alignmentsAndColours();
    void readableUnderADarkTheme_data();
    void readableUnderADarkTheme();
    void splashReadableUnderADarkTheme();
    void startsWithResultsHiddenAndTimerRunning();
    void tabOrder();
    void textsShowAsWrittenAndWithoutLimit();
    void keepsTheAlertIconInBothSizes();
    void shortCaptionsAreNotCut_data();
    void shortCaptionsAreNotCut();

private:
    // A fresh window; the one before goes first, so its working directory is back in place.
    void openReader();

    std::unique_ptr<TestReader> reader;
    // Borrowed: points at the window inside reader and is valid only as long as that object lives,
    // so the two are always set and cleared together.
    Form1 *form = nullptr;
};

void TestForm1::openReader()
{
    // Assigning the new object straight away would construct it while the old one was still alive,
    // as make_unique runs before the assignment destroys the previous object.
    reader.reset();
    reader = std::make_unique<TestReader>();
    form = &reader->form;
}

void TestForm1::init()
{
    openReader();
    // A failed check here makes Qt Test skip the test function itself.
    QVERIFY(reader->workDirReady());
}

// Runs after a failed test too, so no window is left over for the next one.
void TestForm1::cleanup()
{
    form = nullptr;
    reader.reset();
}

void TestForm1::windowFrame()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("Wirelark v1.1.1"));
    QCOMPARE(form->size(), QSize(387, 377));
    // Equal limits mean the user can't resize the window.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form->windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(form->palette().color(QPalette::Window), QColor(192, 192, 255));
    QVERIFY(form->autoFillBackground());
}

enum class Face
{
    // Matches neither font branch in controls(), so the row's font is left alone.
    Unchecked,
    Caption, // bold, 8.25 points
    Plain,   // the application's font
};

void TestForm1::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("face");
    // What a screen reader tells; empty where it is not checked.
    QTest::addColumn<QString>("accessibleName");

    // The table column holds plain ints, which need no metatype registration; controls() casts
    // them back to Face.
    const int caption = int(Face::Caption);
    const int plain = int(Face::Plain);
    const int unchecked = int(Face::Unchecked);
    // Twips divided by 15.
    QTest::newRow("Label1") << "Label1" << QRect(16, 8, 305, 17) << "" << caption << "";
    QTest::newRow("Command2") << "Command2" << QRect(336, 8, 41, 17) << "visit" << caption << "";
    QTest::newRow("List1") << "List1" << QRect(16, 40, 353, 160) << "" << plain << "Headlines";
    QTest::newRow("Text4") << "Text4" << QRect(16, 216, 353, 97) << "" << plain << "Description";
    QTest::newRow("Line1") << "Line1" << QRect(8, 320, 361, 1) << "" << unchecked << "";
    QTest::newRow("Label2") << "Label2" << QRect(8, 328, 25, 17) << "URL:" << caption << "URL:";
    QTest::newRow("Text1") << "Text1" << QRect(40, 328, 289, 19) << "" << plain << "Feed address";
    QTest::newRow("Command1") << "Command1" << QRect(336, 328, 41, 17) << "GO" << caption << "GO";
    QTest::newRow("Command3") << "Command3" << QRect(8, 352, 153, 17) << "get news list" << caption
                              << "";
    QTest::newRow("Label3") << "Label3" << QRect(168, 352, 49, 17) << "00:00" << plain << "";
    QTest::newRow("Command4") << "Command4" << QRect(224, 352, 153, 17) << "suggest current feed"
                              << caption << "suggest current feed";
}

void TestForm1::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(int, face);
    QFETCH(QString, accessibleName);

    // The lookup goes by object name, so renaming a control's object breaks its row here.
    auto *control = form->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);
    QVERIFY(control->isEnabled());
    // List1, Text4 and Text1 are neither buttons nor labels and pass by both branches: their empty
    // caption in the table is not compared.
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), caption);
        // In a dialog Enter presses the default button, and an auto-default button takes that role
        // when it gets the focus. Neither is wanted here.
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
        // pointSizeF() gives -1 for a font sized in pixels, so this also requires the size to be
        // set in points.
        QCOMPARE(control->font().pointSizeF(), 8.25);
    } else if (Face(face) == Face::Plain) {
        QCOMPARE(control->font(), QApplication::font());
    }
    if (!accessibleName.isEmpty()) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), accessibleName);
    }
}

void TestForm1::alignmentsAndColours()
{
    // Base is the ground behind the editable text; the Window role checked in windowFrame() does
    // not stand for it.
    QCOMPARE(Ui(*form).Text4->palette().color(QPalette::Base), QColor(192, 192, 255));
    QCOMPARE(Ui(*form).Label3->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    // A title and its line break must not be centred half out of the one-line box.
    QCOMPARE(Ui(*form).Label1->alignment() & Qt::AlignVertical_Mask, Qt::AlignTop);
}

namespace {

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(QRgb colour)
{
    // Undoes the gamma curve of one 0 to 255 channel. 192 becomes 0.753 and then about 0.527,
    // while 0 and 255 map to 0 and 1.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white 1. The window's light blue (192, 192,
    // 255) comes to about 0.56.
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

double contrast(QRgb a, QRgb b)
{
    // Sorting by luminance makes the order of the arguments irrelevant. The result runs from 1 for
    // equal colours to 1.05 / 0.05 = 21 for black on white, and the added 0.05 keeps the divisor
    // above zero.
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The commonest colour of the area is its background; the pixel that stands out most from it
// is the core of a glyph, since text is drawn opaque at its centre.
struct AreaColours
{
    QRgb background = 0;
    // Starts at the ratio of a colour to itself, so an area of a single colour, with no text
    // drawn, stays at 1 and fails the 4.5 limit.
    double textContrast = 1;
};

// The area must lie within the image. Contrast needs a second pass, since the background is known
// only once all pixels are counted.
AreaColours areaColours(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    // QRect's bottom() and right() are the last row and column inside the area, hence <=. The
    // alpha byte is forced to opaque, so the keys compare equal to qRgb() values.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000];
    }
    AreaColours colours;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // On a tie the first colour met wins, and QHash has no defined order, so the area needs
        // clearly more ground than text.
        if (it.value() > most) {
            most = it.value();
            colours.background = it.key();
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        colours.textContrast =
            std::max(colours.textContrast, contrast(it.key(), colours.background));
    return colours;
}

// A theme of light text on dark grounds, as Breeze Dark or Adwaita-dark give.
QPalette darkTheme()
{
    // This constructor takes the button and window colours and derives the other roles from them;
    // with so dark a window the text comes out light.
    return QPalette(QColor(0x31, 0x36, 0x3b), QColor(0x2a, 0x2e, 0x32));
}

} // namespace

void TestForm1::readableUnderADarkTheme_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRgb>("background");

    const QRgb lightBlue = qRgb(192, 192, 255);
    QTest::newRow("Label1, channel title") << "Label1" << lightBlue;
    QTest::newRow("Label2, URL:") << "Label2" << lightBlue;
    QTest::newRow("Label3, time") << "Label3" << lightBlue;
    QTest::newRow("List1, entries") << "List1" << qRgb(255, 255, 255);
    QTest::newRow("Text4, description") << "Text4" << lightBlue;
    QTest::newRow("Text1, address") << "Text1" << qRgb(255, 255, 255);
    // A button's face is shaded: only its text is measured.
    QTest::newRow("Command1, GO") << "Command1" << QRgb(0);
    QTest::newRow("Command3, get news list") << "Command3" << QRgb(0);
}

// With the desktop's dark theme applied to the application, the window still looks as it is
// drawn: its own light grounds, and on each of them text in strong contrast.
void TestForm1::readableUnderADarkTheme()
{
    QFETCH(QString, control);
    QFETCH(QRgb, background);

    // Copied before the change and declared before the guard, which holds it by reference and so
    // must be destroyed first.
    const QPalette before = QApplication::palette();
    QApplication::setPalette(darkTheme());
    // QVERIFY and QCOMPARE return from the function on failure; without the guard the dark palette
    // would then leak into the tests that follow.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    // Made under the dark theme, as at a start on such a desktop.
    openReader();
    // Has to be fetched after openReader(), which destroys the window that earlier control
    // pointers belonged to.
    const Form1Controls ui = Ui(*form);
    // These four have no text of their own in a new window, and without glyphs there is no
    // contrast to measure. The other controls in the table already carry captions.
    ui.Label1->setText(QStringLiteral("WORLD NEWS"));
    ui.List1->addItem(QStringLiteral("»» Headline of the hour"));
    ui.Text4->setPlainText(QStringLiteral("What happened, told in a few words."));
    ui.Text1->setText(QStringLiteral("http://news.example/feed.xml"));
    // StartUp() is left out here: after it Label1, List1 and Text4 are hidden, and hidden controls
    // would be missing from the image.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    const QImage image = form->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QWidget *widget = Control<QWidget>(*form, qPrintable(control));
    // Inside frames and bevels: only the ground and the text.
    QRect area;
    if (control == QStringLiteral("List1")) {
        // The row's rectangle is in viewport coordinates and must be mapped to the window's, which
        // the image uses. One row is enough, and it leaves out the empty rest of the list.
        const QRect row = ui.List1->visualItemRect(ui.List1->item(0));
        area = QRect(ui.List1->viewport()->mapTo(form, row.topLeft()), row.size());
    } else if (control == QStringLiteral("Text4")) {
        // The viewport excludes the frame and the scroll bar that is always shown.
        const QWidget *viewport = ui.Text4->viewport();
        area = QRect(viewport->mapTo(form, QPoint(0, 0)), viewport->size());
    } else {
        // Labels are measured whole; other controls lose 4 pixels on each side. Text1 at (40, 328)
        // sized 289 by 19 is measured at (44, 332), 281 by 11.
        const int inset = qobject_cast<const QLabel *>(widget) ? 0 : 4;
        area = widget->geometry().adjusted(inset, inset, -inset, -inset);
    }
    const AreaColours colours = areaColours(image, area);
    // The picture is saved before the checks below, because a failing check leaves the function at
    // once.
    if (QTest::currentTestFailed() || colours.textContrast < 4.5)
        image.save(QDir::temp().filePath(QStringLiteral("dark-theme-%1.png").arg(control)));
    // Zero marks a row without a fixed ground. It can't clash with a real colour, since qRgb()
    // always sets the alpha byte, even for black.
    if (background != 0)
        QCOMPARE(QColor(colours.background), QColor(background));
    // On the light blue ground black text reaches about 12.2, while white text taken over from a
    // dark theme would get only about 1.7.
    QVERIFY2(colours.textContrast >= 4.5,
             qPrintable(QStringLiteral("contrast %1:1").arg(colours.textContrast)));
}

// The splash window of the exit has the same light blue ground and the same need.
void TestForm1::splashReadableUnderADarkTheme()
{
    const QPalette before = QApplication::palette();
    QApplication::setPalette(darkTheme());
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    openReader();
    auto *splash = new Form2(form, NormalIcon());
    // The splash is never shown; grab() renders a hidden widget as well.
    const QImage image = splash->grab().toImage().convertToFormat(QImage::Format_RGB32);

    for (const char *name : {"Label1", "Label2", "Label3", "Label4"}) {
        const QLabel *label = Control<QLabel>(*splash, name);
        const AreaColours colours = areaColours(image, label->geometry());
        QCOMPARE(QColor(colours.background), QColor(192, 192, 255));
        QVERIFY2(colours.textContrast >= 4.5,
                 qPrintable(label->text() +
                            QStringLiteral(": contrast %1:1").arg(colours.textContrast)));
    }
}

void TestForm1::startsWithResultsHiddenAndTimerRunning()
{
    form->StartUp();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));

    // The casts give the braced list one element type, which the loop needs. isVisible() is false
    // for every child of an unshown window, so this check means something only after the window is
    // exposed.
    for (QWidget *hidden :
         {static_cast<QWidget *>(Ui(*form).Label1), static_cast<QWidget *>(Ui(*form).Command2),
          static_cast<QWidget *>(Ui(*form).List1), static_cast<QWidget *>(Ui(*form).Text4),
          static_cast<QWidget *>(Ui(*form).Text2)})
        QVERIFY(!hidden->isVisible());
    for (QWidget *shown :
         {static_cast<QWidget *>(Ui(*form).Text1), static_cast<QWidget *>(Ui(*form).Label2),
          static_cast<QWidget *>(Ui(*form).Label3), static_cast<QWidget *>(Ui(*form).Line1),
          static_cast<QWidget *>(Ui(*form).Command1), static_cast<QWidget *>(Ui(*form).Command3),
          static_cast<QWidget *>(Ui(*form).Command4)})
        QVERIFY(shown->isVisible());
    QCOMPARE(Ui(*form).Label3->text(), QStringLiteral("00:00"));
    QVERIFY(Ui(*form).Timer1->isActive());
    // Milliseconds: one tick a minute.
    QCOMPARE(Ui(*form).Timer1->interval(), 60000);
    QVERIFY(reader->showsIcon(NormalIcon()));
}

void TestForm1::tabOrder()
{
    const QList<QWidget *> expected{Ui(*form).Command1, Ui(*form).Text1, Ui(*form).Command2,
                                    Ui(*form).List1,    Ui(*form).Text4, Ui(*form).Command3,
                                    Ui(*form).Command4};
    // Compares each control with its successor, so the last one has no check of its own.
    for (qsizetype i = 0; i + 1 < expected.size(); ++i) {
        QWidget *next = expected[i]->nextInFocusChain();
        // Steps over what Tab doesn't stop at, and over Text4's viewport, a separate widget in the
        // chain. isHidden() is used because the window is not shown here and isVisible() would be
        // false for every control. The chain is circular, so the walk goes on until it meets an
        // acceptable widget.
        while (next->focusPolicy() == Qt::NoFocus || next->isHidden() ||
               next == Ui(*form).Text4->viewport())
            next = next->nextInFocusChain();
        QCOMPARE(next, expected[i + 1]);
    }
    // Otherwise Tab would insert a tab character and the focus would be stuck in the box.
    QVERIFY(Ui(*form).Text4->tabChangesFocus());
}

void TestForm1::textsShowAsWrittenAndWithoutLimit()
{
    QVERIFY(Ui(*form).Text1->maxLength() > 1000000);
    QVERIFY(Ui(*form).Text2->maxLength() > 1000000);
    // 9 + 40000 = 40009 characters, more than the 32767 a QLineEdit accepts by default, so an
    // unchanged limit would cut the address.
    const QString longAddress = QStringLiteral("http://h/") + QString(40000, u'x');
    Ui(*form).Text1->setText(longAddress);
    QCOMPARE(Ui(*form).Text1->text(), longAddress);

    QCOMPARE(Ui(*form).Text4->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(Ui(*form).Text4->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(!Ui(*form).Text4->isReadOnly());
    QCOMPARE(Ui(*form).List1->selectionMode(), QAbstractItemView::SingleSelection);
    // Sorting would break up the order in which entries are added.
    QVERIFY(!Ui(*form).List1->isSortingEnabled());
}

void TestForm1::keepsTheAlertIconInBothSizes()
{
    // An exact match: at the start 32 by 32 is the only size. The alert icon below must contain
    // two sizes but may have more.
    QCOMPARE(form->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
    // A changed title of the same channel raises the alert.
    reader->parse({Feeds::numbered(QStringLiteral("News"), QStringLiteral("Old"), 1)});
    // Only the second argument differs from the first call; that earlier parse supplies the state
    // this one is compared with.
    reader->parse({Feeds::numbered(QStringLiteral("News"), QStringLiteral("New"), 1)});
    QVERIFY(reader->showsIcon(AlertIcon()));
    const QList<QSize> alertSizes = form->windowIcon().availableSizes();
    QVERIFY(alertSizes.contains(QSize(32, 32)));
    QVERIFY(alertSizes.contains(QSize(16, 16)));
}

void TestForm1::shortCaptionsAreNotCut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");

    QTest::newRow("address caption") << "Label2"
                                     << "URL:";
    // Label3 is just 49 pixels wide, as controls_data() sets out, so times with AM or PM are the
    // tight case.
    QTest::newRow("morning") << "Label3"
                             << "10:58 AM";
    QTest::newRow("afternoon") << "Label3"
                               << "12:59 PM";
}

void TestForm1::shortCaptionsAreNotCut()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);

    auto *label = form->findChild<CaptionLabel *>(name);
    QVERIFY(label);
    // Set before the font is asked for, so that the fit is made for this caption and not for the
    // previous text.
    label->setText(caption);
    const QFont fitted = label->FittedFont();
    QVERIFY(QFontMetricsF(fitted).horizontalAdvance(caption) <= label->contentsRect().width());
    // The caption has to fit without a change of weight: Label2 is bold and must stay so.
    QCOMPARE(fitted.weight(), label->font().weight());
}

// Supplies main() with a QApplication, which widgets require. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
