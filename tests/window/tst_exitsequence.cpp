// SPDX-License-Identifier: GPL-3.0-or-later
#include "testreader.h"
#include "window/exitsplash.h"
#include "window/mainwindow.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

// Closing the main window: the connection goes, the splash stands in the window's place
// while events still run, and the program ends.
class TestExitSequence : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void closeShowsTheSplashThenEnds();
    void splashWindow();
    void splashControls_data();
    void splashControls();

private:
    // Made anew in init and dropped in cleanup, so each test, and each row of splashControls,
    // starts with its own window and session.
    std::unique_ptr<TestReader> reader;
};

void TestExitSequence::init()
{
    reader = std::make_unique<TestReader>();
    QVERIFY(reader->workDirReady());
    reader->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reader->window));
    // Where the user left it, away from the screen's centre.
    reader->window.move(321, 123);
    // A window system may carry out a move later, so this waits for it. The splash positions
    // expected in the tests depend on this point.
    QTRY_COMPARE(reader->window.pos(), QPoint(321, 123));
}

void TestExitSequence::cleanup()
{
    reader.reset();
}

// Closes the window during a fetch and takes three snapshots of the wait that follows, then checks
// that the end is requested only after at least two seconds, and once.
void TestExitSequence::closeShowsTheSplashThenEnds()
{
    Ui(reader->window).addressBox->setText(QStringLiteral("http://news.example/feed.xml"));
    reader->session.fetch();
    // The connection must really be open here, or the abort expected further down would prove
    // nothing.
    QVERIFY(reader->client().open);
    // Switched off by hand so that the check at the end can tell that it was switched on again
    // after the close.
    Ui(reader->window).suggestButton->setEnabled(false);
    // A short interval lets the timer fire many times within the two-second wait.
    PollTimer(reader->session)->setInterval(100);
    QSignalSpy ticks(PollTimer(reader->session), &QTimer::timeout);
    // The splash shows the program's own icon, not the alert the window may show.
    reader->window.setWindowIcon(AlertIcon());

    struct Snapshot
    {
        // Each of these starting values is the opposite of what is expected or cannot occur, so a
        // snapshot that was not filled in fails the checks.
        bool mainVisible = true;
        bool splashVisible = false;
        QRect splashPlace;
        int endRequests = -1;
    };
    QList<Snapshot> during;
    const auto snapshot = [&] {
        Snapshot now;
        now.mainVisible = reader->window.isVisible();
        // Without a splash the starting values stay, and the check of splashVisible then fails
        // instead of the test crashing.
        if (Ui(reader->window).exitSplash) {
            now.splashVisible = Ui(reader->window).exitSplash->isVisible();
            now.splashPlace = Ui(reader->window).exitSplash->frameGeometry();
        }
        now.endRequests = reader->tp.endRequests;
        during << now;
    };

    QElapsedTimer clock;
    // Started before the close, so the time measured covers the whole wait.
    clock.start();
    reader->window.close();
    // The close returns at once: the splash stands and the wait is the event loop's.
    snapshot();
    // Both moments lie inside the wait of 2000 ms, one near its beginning and one near its end.
    // They fire only once the event loop runs again, in the waiting check below.
    QTimer::singleShot(200, &reader->window, snapshot);
    QTimer::singleShot(1800, &reader->window, snapshot);
    // The exchange under way was dropped before anything else.
    QCOMPARE(reader->tp.log.calls,
             QStringList({QStringLiteral("connectToHost news.example:80"), "abort"}));

    // This check keeps events running while it waits, which is what lets the snapshots, the poll
    // timer and the end of the program take their turn.
    QTRY_COMPARE_WITH_TIMEOUT(reader->tp.endRequests, 1, 5000);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 2000, qPrintable(QString::number(elapsed)));

    // Three snapshots mean that both timers fired before the end. The loop alone would pass with
    // fewer.
    QCOMPARE(during.size(), 3);
    for (const Snapshot &now : std::as_const(during)) {
        QVERIFY(!now.mainVisible);
        QVERIFY(now.splashVisible);
        QCOMPARE(now.splashPlace, QRect(321, 123, 396, 406));
        QCOMPARE(now.endRequests, 0);
    }
    QCOMPARE(Control<QLabel>(*Ui(reader->window).exitSplash, "iconImage")->pixmap().toImage(),
             NormalIcon().pixmap(QSize(32, 32), 1.0).toImage());
    // Timer events still ran during the wait.
    QVERIFY(ticks.count() >= 1);
    QVERIFY(Ui(reader->window).suggestButton->isEnabled());
    // The end is asked for once, however long events run on.
    QTest::qWait(500);
    QCOMPARE(reader->tp.endRequests, 1);
}

// Checks a splash made directly from the window, without closing anything. It must take over the
// window's position but stay hidden until it is shown.
void TestExitSequence::splashWindow()
{
    ExitSplash splash(&reader->window, NormalIcon());

    QVERIFY(!splash.isVisible());
    QCOMPARE(splash.pos(), QPoint(321, 123));
    QCOMPARE(splash.size(), QSize(396, 406));
    // It is a window of its own although it is given the main window when it is made.
    QVERIFY(splash.isWindow());
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    // A splash screen gets no task-bar entry.
    QCOMPARE(splash.windowType(), Qt::SplashScreen);
    QCOMPARE(splash.windowTitle(), QStringLiteral("Wirelark"));
    QVERIFY(splash.autoFillBackground());
    QCOMPARE(splash.palette().color(QPalette::Window), QColor(192, 192, 255));

    QCOMPARE(Control<QLabel>(splash, "iconImage")->geometry(), QRect(152, 216, 80, 63));
    // The picture is 32 by 32, so the label stretches it to fill its 80 by 63.
    QVERIFY(Control<QLabel>(splash, "iconImage")->hasScaledContents());
    QCOMPARE(Control<QLabel>(splash, "iconImage")->accessibleName(),
             QStringLiteral("Wirelark icon"));
    const QImage drawn = Control<QLabel>(splash, "iconImage")->pixmap().toImage();
    QCOMPARE(drawn.size(), QSize(32, 32));
    // Both pictures are brought to one pixel format first, so that a difference in storage does
    // not count as a difference in the picture.
    QCOMPARE(
        drawn.convertToFormat(QImage::Format_ARGB32),
        NormalIcon().pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32));
}

// The places are relative to the splash itself, as the label's geometry is compared with them
// directly.
void TestExitSequence::splashControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<qreal>("points"); // 0: the window's default font

    QTest::newRow("maker") << QStringLiteral("makerLabel") << QStringLiteral("Corvanel, Inc.")
                           << QRect(112, 128, 185, 25) << 9.75;
    QTest::newRow("product") << QStringLiteral("productLabel") << QStringLiteral("Wirelark")
                             << QRect(80, 144, 241, 33) << 18.0;
    QTest::newRow("banner") << QStringLiteral("bannerLabel")
                            << QStringLiteral("R S S    N E W S F E E D   R E A D E R")
                            << QRect(80, 176, 241, 25) << 8.25;
    QTest::newRow("version") << QStringLiteral("versionLabel") << QStringLiteral("Version 1.1.1")
                             << QRect(104, 192, 193, 17) << 0.0;
}

void TestExitSequence::splashControls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, place);
    QFETCH(qreal, points);

    ExitSplash splash(&reader->window, NormalIcon());
    const auto *label = splash.findChild<QLabel *>(name);
    // Must come before the label is used, since a name that is not found gives a null pointer.
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->geometry(), place);
    QVERIFY(label->alignment().testFlag(Qt::AlignHCenter));
    QVERIFY(!label->autoFillBackground());
    QCOMPARE(label->frameShape(), QFrame::NoFrame);
    // A size above 0 goes with bold type. The version row has 0, and its label must use the
    // splash's own font at normal weight.
    if (points > 0) {
        QCOMPARE(label->font().pointSizeF(), points);
        QCOMPARE(label->font().weight(), QFont::Bold);
    } else {
        QCOMPARE(label->font(), splash.font());
        QCOMPARE(label->font().weight(), QFont::Normal);
    }
}

QTEST_MAIN(TestExitSequence)
#include "tst_exitsequence.moc"
