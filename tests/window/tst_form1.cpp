#include "controls.h"
#include "feeds.h"
#include "testplatform.h"
#include "window/captionlabel.h"
#include "window/form1.h"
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
    void startsWithResultsHiddenAndTimerRunning();
    void tabOrder();
    void textsShowAsWrittenAndWithoutLimit();
    void keepsTheAlertIconInBothSizes();
    void shortCaptionsAreNotCut_data();
    void shortCaptionsAreNotCut();

private:
    TestPlatform tp;
    ReaderState state;
    std::unique_ptr<Form1> form;
    QTemporaryDir workDir;
};

void TestForm1::init()
{
    QVERIFY(workDir.isValid());
    QDir::setCurrent(workDir.path());
    state = ReaderState();
    form = std::make_unique<Form1>(state, Settings{}, tp.platform());
}

void TestForm1::cleanup()
{
    form.reset();
}

void TestForm1::windowFrame()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("Wirelark v1.1.1"));
    QCOMPARE(form->size(), QSize(387, 377));
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form->windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(form->palette().color(QPalette::Window), QColor(192, 192, 255));
    QVERIFY(form->autoFillBackground());
}

enum class Face
{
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

    auto *control = form->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);
    QVERIFY(control->isEnabled());
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), caption);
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
    QCOMPARE(Ui(*form).Text4->palette().color(QPalette::Base), QColor(192, 192, 255));
    QCOMPARE(Ui(*form).Label3->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    // A title and its line break must not be centred half out of the one-line box.
    QCOMPARE(Ui(*form).Label1->alignment() & Qt::AlignVertical_Mask, Qt::AlignTop);
}

void TestForm1::startsWithResultsHiddenAndTimerRunning()
{
    form->StartUp();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));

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
    QCOMPARE(Ui(*form).Timer1->interval(), 60000);
    QVERIFY(ShowsIcon(*form, NormalIcon()));
}

void TestForm1::tabOrder()
{
    const QList<QWidget *> expected{Ui(*form).Command1, Ui(*form).Text1, Ui(*form).Command2,
                                    Ui(*form).List1,    Ui(*form).Text4, Ui(*form).Command3,
                                    Ui(*form).Command4};
    for (qsizetype i = 0; i + 1 < expected.size(); ++i) {
        QWidget *next = expected[i]->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus || next->isHidden() ||
               next == Ui(*form).Text4->viewport())
            next = next->nextInFocusChain();
        QCOMPARE(next, expected[i + 1]);
    }
    QVERIFY(Ui(*form).Text4->tabChangesFocus());
}

void TestForm1::textsShowAsWrittenAndWithoutLimit()
{
    QVERIFY(Ui(*form).Text1->maxLength() > 1000000);
    QVERIFY(Ui(*form).Text2->maxLength() > 1000000);
    const QString longAddress = QStringLiteral("http://h/") + QString(40000, u'x');
    Ui(*form).Text1->setText(longAddress);
    QCOMPARE(Ui(*form).Text1->text(), longAddress);

    QCOMPARE(Ui(*form).Text4->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(Ui(*form).Text4->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(!Ui(*form).Text4->isReadOnly());
    QCOMPARE(Ui(*form).List1->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(!Ui(*form).List1->isSortingEnabled());
}

void TestForm1::keepsTheAlertIconInBothSizes()
{
    QCOMPARE(form->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
    // A changed title of the same channel raises the alert.
    Feeds::parse(*form, state, Feeds::numbered(QStringLiteral("News"), QStringLiteral("Old"), 1));
    Feeds::parse(*form, state, Feeds::numbered(QStringLiteral("News"), QStringLiteral("New"), 1));
    QVERIFY(ShowsIcon(*form, AlertIcon()));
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
    label->setText(caption);
    const QFont fitted = label->FittedFont();
    QVERIFY(QFontMetricsF(fitted).horizontalAdvance(caption) <= label->contentsRect().width());
    QCOMPARE(fitted.weight(), label->font().weight());
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
