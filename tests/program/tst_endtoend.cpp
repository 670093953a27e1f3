// SPDX-License-Identifier: GPL-3.0-or-later
// The built reader on a virtual X display, worked with mouse and keyboard through xdotool,
// fetching its feeds and its feed directory from nginx.

#include "desktop.h"
#include "nginxserver.h"
#include "notificationservice.h"
#include "runningreader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

using namespace desktop;

namespace {

// The request line as nginx logs it: the path alone, as it goes to a server.
QString requestFor(const QString &target)
{
    return QStringLiteral("GET ") + target + QStringLiteral(" HTTP/1.1");
}

constexpr QSize SplashSize(396, 406);
// Where the controls stand in the client area, in pixels at 96 dpi.
constexpr QPoint VisitButton(356, 16);
constexpr QPoint DescriptionBox(150, 260);
constexpr QPoint AddressBox(150, 337);
constexpr QPoint GoButton(356, 336);
constexpr QPoint NewsListButton(84, 360);
constexpr QPoint SuggestButton(300, 360);

constexpr int WaitMs = 10000;
const QString SplashOrBoxName = QStringLiteral("^Wirelark$");

// One entry of the list as it shows on the screen: the rows its text covers, and its mark.
struct ListRow
{
    int top = 0;
    int bottom = 0;
    QString mark;
    bool selected = false;
    int centre() const { return (top + bottom) / 2; }
};

// Reads the entries from a picture of the client area. The list is drawn on white; an
// entry is a band of rows with ink. Its mark is told by where the ink of its first few
// columns sits: the dots of "..." lie on the baseline, the "»»" stand in the middle.
QList<ListRow> readListRows(const QImage &client)
{
    const QRect inside = ListPlace.adjusted(3, 3, -3, -3);
    auto ink = [&](int x, int y) {
        return qGray(client.pixel(x, y)) < 160;
    };
    QList<ListRow> rows;
    for (const InkLine &line : inkLines(client, inside))
        rows.append({line.top, line.bottom, {}});
    for (ListRow &row : rows) {
        int first = -1;
        for (int x = inside.left(); x <= inside.right() && first < 0; ++x) {
            for (int y = row.top; y <= row.bottom && first < 0; ++y) {
                if (ink(x, y))
                    first = x;
            }
        }
        // The ink of the mark's first glyphs, within the height of the whole entry.
        int markTop = row.bottom;
        for (int x = first; x >= 0 && x < first + 6; ++x) {
            for (int y = row.top; y <= row.bottom; ++y) {
                if (ink(x, y))
                    markTop = qMin(markTop, y);
            }
        }
        const int height = row.bottom - row.top + 1;
        // Titles end well before the right edge; only the selection colours it.
        row.selected = qGray(client.pixel(inside.right() - 1, row.centre())) < 250;
        row.mark =
            markTop - row.top < height * 6 / 10 ? QStringLiteral("»»") : QStringLiteral("...");
    }
    return rows;
}

QStringList marksOf(const QList<ListRow> &rows)
{
    QStringList marks;
    for (const ListRow &row : rows)
        marks << row.mark;
    return marks;
}

// Says what is wrong with the main window on a screenshot, or nothing.
QString layoutProblem(const QImage &screen, const QRect &window)
{
    const QRect client = areaOfColour(screen, LightBlue);
    if (client != window)
        return QStringLiteral("light blue area %1,%2 %3x%4, window %5,%6 %7x%8")
            .arg(client.x())
            .arg(client.y())
            .arg(client.width())
            .arg(client.height())
            .arg(window.x())
            .arg(window.y())
            .arg(window.width())
            .arg(window.height());
    if (client.size() != ClientSize)
        return QStringLiteral("client area is %1x%2").arg(client.width()).arg(client.height());
    return designProblem(screen.copy(client));
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void directoryAndItemActions();
    void goSuggestionAndNewItemAlert();
    void closeShowsTheSplash();
    void httpsFeedByGo();

private:
    // Typed into a box at a point of the window's client area, over what it held.
    void typeInto(quint32 window, QPoint box, const QString &text);

    QImage clientImage(quint32 window) const;
    // The list's entries as they stand, read from the screen.
    QList<ListRow> listRows(quint32 window) const { return readListRows(clientImage(window)); }
    // Whether the list shows entries other than before, none of them selected: the state a
    // parse leaves it in.
    bool showsNewList(quint32 window, const QImage &before, int entries) const;
    // The text of the description box, copied as a user would copy it.
    QString descriptionText(quint32 window);
};

void TestEndToEnd::typeInto(quint32 window, QPoint box, const QString &text)
{
    click(window, box);
    key(QStringLiteral("ctrl+a"));
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text});
}

QImage TestEndToEnd::clientImage(quint32 window) const
{
    return grabScreen().copy(windowGeometry(window));
}

bool TestEndToEnd::showsNewList(quint32 window, const QImage &before, int entries) const
{
    const QImage client = clientImage(window);
    const QList<ListRow> rows = readListRows(client);
    return client.copy(ListPlace) != before && rows.size() == entries &&
           std::none_of(rows.cbegin(), rows.cend(),
                        [](const ListRow &row) { return row.selected; });
}

QString TestEndToEnd::descriptionText(quint32 window)
{
    click(window, DescriptionBox);
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("ctrl+c"));
    QTest::qWait(100);
    return clipboardText().remove(u'\r');
}

void TestEndToEnd::directoryAndItemActions()
{
    NginxServer web(70, QStringLiteral(NGINX_CONF_TEMPLATE), QStringLiteral(FIXTURE_DIR));
    QString error;
    QVERIFY2(web.start(&error), qPrintable(error));
    const QString listAddress = web.address(QStringLiteral("/feedlist.xml"));
    const QString newsAddress = web.address(QStringLiteral("/news.xml"));

    // The first start, with nothing saved, opens the directory's list.
    RunningReader reader;
    QVERIFY(reader.start(web.host()));
    const quint32 window = reader.mainWindow();
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(web.requestLines(), QStringList{requestFor(QStringLiteral("/feedlist.xml"))},
                              WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(listRows(window).size(), 3, WaitMs);
    QCOMPARE(reader.savedAddress(), listAddress + "\r\n");

    const QImage screen = grabScreen();
    QVERIFY(keepScreenshot(screen, QStringLiteral("endtoend-directory.png")));
    const QString problem = layoutProblem(screen, windowGeometry(window));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QImage directoryList = clientImage(window).copy(ListPlace);

    // A double click on a "+" entry loads the feed it names.
    const QList<ListRow> directoryRows = listRows(window);
    click(window, {60, directoryRows[0].centre()}, 2);
    QTRY_COMPARE_WITH_TIMEOUT(web.requestLines().size(), 2, WaitMs);
    QCOMPARE(web.requestLines().last(), requestFor(QStringLiteral("/news.xml")));
    QTRY_VERIFY_WITH_TIMEOUT(showsNewList(window, directoryList, 3), WaitMs);
    QCOMPARE(reader.savedAddress(), newsAddress + "\r\n");
    QVERIFY(reader.browserArguments().isEmpty());
    QVERIFY(keepScreenshot(grabScreen(), QStringLiteral("endtoend-feed.png")));

    // A click shows the entry's whole title, its date, its description as text (the
    // tracking pixel neither shown nor fetched) and its link.
    const QList<ListRow> newsRows = listRows(window);
    click(window, {60, newsRows[1].centre()});
    QTRY_COMPARE_WITH_TIMEOUT(descriptionText(window),
                              "Lighthouse open to visitors\nSaturday, 12 December 2026, 09:30:00"
                              "\n\nTours start on Saturday.\n\n" +
                                  web.address(QStringLiteral("/harbour/lighthouse.html")),
                              WaitMs);
    QVERIFY(keepScreenshot(grabScreen(), QStringLiteral("endtoend-item.png")));
    QVERIFY(!web.requestLines().join(u'\n').contains(QStringLiteral("pixel.gif")));

    // A double click on an ordinary entry opens its link in the browser, "visit" the channel's.
    click(window, {60, newsRows[0].centre()}, 2);
    QTRY_COMPARE_WITH_TIMEOUT(reader.browserArguments(),
                              QStringList{web.address(QStringLiteral("/harbour/ferry.html"))},
                              WaitMs);
    click(window, VisitButton);
    QTRY_COMPARE_WITH_TIMEOUT(reader.browserArguments(),
                              (QStringList{web.address(QStringLiteral("/harbour/ferry.html")),
                                           web.address(QStringLiteral("/harbour/"))}),
                              WaitMs);
    QCOMPARE(web.requestLines().size(), 2);

    // "get news list": the list request, then the list, which shows again and is saved.
    click(window, NewsListButton);
    QTRY_COMPARE_WITH_TIMEOUT(web.requestLines().size(), 4, WaitMs);
    QCOMPARE(web.requestLines().mid(2),
             (QStringList{requestFor(QStringLiteral("/feedlist.php")),
                          requestFor(QStringLiteral("/feedlist.xml"))}));
    QTRY_COMPARE_WITH_TIMEOUT(clientImage(window).copy(ListPlace), directoryList, WaitMs);
    QCOMPARE(reader.savedAddress(), listAddress + "\r\n");

    // nginx answered every one of these requests.
    for (const QString &entry : web.loggedRequests())
        QVERIFY2(entry.startsWith(QStringLiteral("200 ")), qPrintable(entry));
}

void TestEndToEnd::goSuggestionAndNewItemAlert()
{
    NginxServer web(71, QStringLiteral(NGINX_CONF_TEMPLATE), QStringLiteral(FIXTURE_DIR));
    QString error;
    QVERIFY2(web.start(&error), qPrintable(error));
    const QString newsAddress = web.address(QStringLiteral("/news.xml"));
    const QString newsRequest = requestFor(QStringLiteral("/news.xml"));

    // The desktop's notification service, which hears of the alert.
    PrivateSessionBus bus;
    QVERIFY2(bus.start(&error), qPrintable(error));
    NotificationService notices;
    QVERIFY(notices.start(bus.address(), QStringLiteral("notices")));

    RunningReader reader;
    QVERIFY(reader.start(web.host(), bus.address()));
    const quint32 window = reader.mainWindow();
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(listRows(window).size(), 3, WaitMs);
    const QImage directoryList = clientImage(window).copy(ListPlace);

    // GO on a typed address.
    typeInto(window, AddressBox, newsAddress);
    click(window, GoButton);
    QTRY_COMPARE_WITH_TIMEOUT(web.requestLines().size(), 2, WaitMs);
    QCOMPARE(web.requestLines().last(), newsRequest);
    QTRY_VERIFY_WITH_TIMEOUT(showsNewList(window, directoryList, 3), WaitMs);
    QCOMPARE(marksOf(listRows(window)), QStringList({"...", "...", "..."}));
    QCOMPARE(reader.savedAddress(), newsAddress + "\r\n");
    const QList<QImage> normalIcons = windowIcons(window);
    QVERIFY(!normalIcons.isEmpty());

    // The suggestion: its request, then the thank-you box, which waits for OK.
    click(window, SuggestButton);
    QList<quint32> boxes;
    QTRY_VERIFY_WITH_TIMEOUT(!(boxes = findWindows(SplashOrBoxName)).isEmpty(), WaitMs);
    QCOMPARE(web.requestLines().size(), 3);
    QCOMPARE(web.requestLines().last(),
             requestFor("/feedadd.php?T=Harbour%20News&D=Ships%20%26%20tides&L=http%3A%2F%2F" +
                        web.host() + "%2Fnews.xml"));

    // The box shows the thanks and nothing else: it looks like a box made here with that text.
    QMessageBox expected(QMessageBox::NoIcon, QStringLiteral("Wirelark"),
                         QStringLiteral("Thank you for your submission!"), QMessageBox::Ok);
    expected.setAttribute(Qt::WA_DontShowOnScreen);
    expected.show();
    auto *expectedText = expected.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(expectedText);
    const QImage expectedLook =
        expectedText->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect box = windowGeometry(boxes.constFirst());
    QCOMPARE(box.size(), expected.size());
    const QRect textPlace = expectedText->geometry().translated(box.topLeft());
    QTRY_COMPARE_WITH_TIMEOUT(grabScreen().copy(textPlace), expectedLook, WaitMs);
    QVERIFY(keepScreenshot(grabScreen().copy(box), QStringLiteral("endtoend-thanks.png")));
    expected.hide();

    key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(findWindows(SplashOrBoxName).isEmpty(), WaitMs);
    // The user's feed comes back.
    QTRY_COMPARE_WITH_TIMEOUT(web.requestLines().size(), 4, WaitMs);
    QCOMPARE(web.requestLines().last(), newsRequest);
    QCOMPARE(reader.savedAddress(), newsAddress + "\r\n");

    // The feed changes one title; the next fetch marks it and raises the alert.
    QByteArray changed = web.fixture(QStringLiteral("news.xml"));
    changed.replace("Lighthouse open to visitors", "Lighthouse closed for repairs");
    QVERIFY(web.serve(QStringLiteral("news.xml"), changed));
    click(window, GoButton);
    QTRY_COMPARE_WITH_TIMEOUT(web.requestLines().size(), 5, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(marksOf(listRows(window)), QStringList({"...", "»»", "..."}), WaitMs);
    QVERIFY(keepScreenshot(grabScreen(), QStringLiteral("endtoend-new-items.png")));
    const QList<QImage> alertIcons = windowIcons(window);
    QVERIFY(!alertIcons.isEmpty());
    QVERIFY(alertIcons != normalIcons);
    // The alert icon comes in 32 and 16 pixels, the normal one in 32 only.
    QList<QSize> alertSizes;
    for (const QImage &icon : alertIcons)
        alertSizes << icon.size();
    QVERIFY(alertSizes.contains(QSize(16, 16)));
    QVERIFY(alertSizes.contains(QSize(32, 32)));
    QTRY_COMPARE_WITH_TIMEOUT(notices.calls.size(), 1, WaitMs);
    QCOMPARE(notices.calls.first().summary, QStringLiteral("HARBOUR NEWS"));
    QCOMPARE(notices.calls.first().body, QStringLiteral("Lighthouse closed for repairs"));
    QCOMPARE(notices.calls.first().appIcon, QStringLiteral("com.corvanel.Wirelark"));

    // A click on an entry acknowledges it.
    click(window, {60, listRows(window).constFirst().centre()});
    QTRY_COMPARE_WITH_TIMEOUT(windowIcons(window), normalIcons, WaitMs);
}

void TestEndToEnd::closeShowsTheSplash()
{
    NginxServer web(72, QStringLiteral(NGINX_CONF_TEMPLATE), QStringLiteral(FIXTURE_DIR));
    QString error;
    QVERIFY2(web.start(&error), qPrintable(error));

    RunningReader reader;
    QVERIFY(reader.start(web.host()));
    const quint32 window = reader.mainWindow();
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(listRows(window).size(), 3, WaitMs);

    // The user has moved the window away from the centre.
    const QPoint place(40, 60);
    xdotool({QStringLiteral("windowmove"), QString::number(window), QString::number(place.x()),
             QString::number(place.y())});
    QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(window).topLeft(), place, WaitMs);
    QString problem;
    QTRY_VERIFY_WITH_TIMEOUT(
        (problem = layoutProblem(grabScreen(), windowGeometry(window))).isEmpty(), WaitMs);
    QVERIFY(keepScreenshot(grabScreen(), QStringLiteral("endtoend-main-window.png")));

    QElapsedTimer sinceClose;
    sinceClose.start();
    requestClose(window);

    // The splash stands where the window stood, and the window is gone.
    QList<quint32> splashes;
    QTRY_VERIFY_WITH_TIMEOUT(!(splashes = findWindows(SplashOrBoxName)).isEmpty(), 1500);
    QVERIFY(findWindows(MainWindowName).isEmpty());
    QCOMPARE(windowGeometry(splashes.constFirst()), QRect(place, SplashSize));
    QTRY_COMPARE_WITH_TIMEOUT(areaOfColour(grabScreen(), LightBlue), QRect(place, SplashSize),
                              1500);
    QVERIFY(keepScreenshot(grabScreen(), QStringLiteral("endtoend-splash.png")));
    QVERIFY(reader.process.state() == QProcess::Running);

    // Two seconds later the program ends.
    QVERIFY(reader.process.waitForFinished(WaitMs));
    const qint64 closeToEnd = sinceClose.elapsed();
    qInfo("the program ended %lld ms after the close", closeToEnd);
    // Never before the two seconds; the upper bound only catches an exit that hangs, since a
    // loaded machine may start and end processes slowly.
    QVERIFY2(closeToEnd >= 2000 && closeToEnd <= 2000 + 8000,
             qPrintable(QString::number(closeToEnd)));
    QCOMPARE(reader.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(reader.process.exitCode(), 0);
}

// An https address typed and fetched with GO shows its headlines; the reader trusts the
// test's throwaway authority for this run only.
void TestEndToEnd::httpsFeedByGo()
{
    QTemporaryDir certs;
    QVERIFY(certs.isValid());
    const QString host = QStringLiteral("127.0.0.114");
    QCOMPARE(QProcess::execute(QStringLiteral(MAKE_TEST_CERTS), {certs.path(), host}), 0);
    NginxServer web(114, QStringLiteral(TLS_CONF_TEMPLATE), QStringLiteral(FIXTURE_DIR));
    web.setValue("CERTS", certs.path().toLocal8Bit());
    web.setValue("OTHER", "127.0.0.115");
    QString error;
    QVERIFY2(web.start(&error), qPrintable(error));

    QProcessEnvironment trust;
    trust.insert(QStringLiteral("WIRELARK_TEST_CA_FILE"), certs.filePath(QStringLiteral("ca.pem")));
    RunningReader reader;
    QVERIFY(reader.start(host, {}, trust));
    const quint32 window = reader.mainWindow();
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(listRows(window).size(), 3, WaitMs);
    const QImage directoryList = clientImage(window).copy(ListPlace);

    const QString newsAddress = QStringLiteral("https://") + host + QStringLiteral("/news.xml");
    typeInto(window, AddressBox, newsAddress);
    click(window, GoButton);
    QTRY_COMPARE_WITH_TIMEOUT(web.loggedRequests().size(), 2, WaitMs);
    QCOMPARE(web.loggedRequests().last(), "200 \"" + requestFor(QStringLiteral("/news.xml")) + u'"');
    QTRY_VERIFY_WITH_TIMEOUT(showsNewList(window, directoryList, 3), WaitMs);
    QCOMPARE(reader.savedAddress(), newsAddress + "\r\n");
    QVERIFY(keepScreenshot(grabScreen(), QStringLiteral("endtoend-https.png")));
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
