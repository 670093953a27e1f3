// SPDX-License-Identifier: GPL-3.0-or-later
// The built reader against the built directory on a virtual X display: the list on the
// first start, "+New in this directory", a suggestion, its approval, the longer list.

#include "desktop.h"
#include "directoryharness.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace desktop;
using namespace harness;

namespace {

constexpr int WaitMs = 10000;
// Where the list and the two directory buttons stand in the client area at 96 dpi.
constexpr QRect ListPlace(16, 40, 353, 160);
constexpr QPoint NewsListButton(84, 360);
constexpr QPoint SuggestButton(300, 360);
const QString MainWindowName = QStringLiteral("^Wirelark v");
const QString MessageBoxName = QStringLiteral("^Wirelark$");

// The vertical centre of each entry of the list: bands of rows with dark ink on the list.
QList<int> EntryCentres(const QImage &client)
{
    const QRect inside = ListPlace.adjusted(3, 3, -3, -3);
    QList<int> centres;
    int top = -1;
    for (int y = inside.top(); y <= inside.bottom() + 1; ++y) {
        bool inked = false;
        for (int x = inside.left(); y <= inside.bottom() && x <= inside.right() && !inked; ++x)
            inked = qGray(client.pixel(x, y)) < 160;
        if (inked && top < 0)
            top = y;
        if (!inked && top >= 0) {
            centres << (top + y - 1) / 2;
            top = -1;
        }
    }
    return centres;
}

} // namespace

class TestDirectoryEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void listSuggestApprove();

private:
    QList<int> entries(quint32 window) const
    {
        return EntryCentres(grabScreen().copy(windowGeometry(window)));
    }
    void click(quint32 window, QPoint at, int times = 1)
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                 QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                 QStringLiteral("--repeat"), QString::number(times), QStringLiteral("--delay"),
                 QStringLiteral("80"), QStringLiteral("1")});
    }
};

void TestDirectoryEndToEnd::listSuggestApprove()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString database = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("d.db"));
    QCOMPARE(RunCommand(database, {QStringLiteral("add"), QStringLiteral("http://feeds.example/a"),
                                   QStringLiteral("--title"), QStringLiteral("Harbour news")})
                 .exitCode,
             0);
    // The reader speaks to port 80 of its directory host.
    DirectoryServer server(QStringLiteral("127.0.0.138"), 80, database);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    // The first start with nothing saved shows the directory's list.
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    QProcess reader;
    reader.setWorkingDirectory(work);
    startTiedToTest(reader, QStringLiteral(WIRELARK_BINARY),
                    {QStringLiteral("--directory-host"), server.host, QStringLiteral("--browser"),
                     QStringLiteral("true")});
    QVERIFY(reader.waitForStarted(WaitMs));
    quint32 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = findWindows(MainWindowName).value(0)) != 0, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(server.log().contains(QStringLiteral(" GET /feedlist.xml 200 ")),
                             WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(entries(window).size(), 2, WaitMs);
    QVERIFY(keepScreenshot(grabScreen(), QStringLiteral("directory-first-start.png")));

    // "+New in this directory" loads the directory's own feed of new arrivals.
    click(window, {60, entries(window).constFirst()}, 2);
    QTRY_VERIFY_WITH_TIMEOUT(server.log().contains(QStringLiteral(" GET /new.xml 200 ")), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(entries(window).size(), 1, WaitMs);

    // Suggesting it: the directory's own list is no feed to list, and the reader says the
    // directory refused it.
    click(window, SuggestButton);
    QTRY_VERIFY_WITH_TIMEOUT(!findWindows(MessageBoxName).isEmpty(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(server.log().contains(QStringLiteral(" GET /feedadd.php 400 ")),
                             WaitMs);
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QTRY_VERIFY_WITH_TIMEOUT(findWindows(MessageBoxName).isEmpty(), WaitMs);
    QCOMPARE(RunCommand(database, {QStringLiteral("suggestions")}).out.trimmed(), QString());

    // Another program's suggestion, as the reader sends it, waits for approval.
    const HttpAnswer suggested = Exchange(
        server.host, 80,
        ReaderRequest(QStringLiteral("http://127.0.0.138/feedadd.php?T=Quay%20news&D=Boats"
                                     "&L=http%3A%2F%2Ffeeds.example%2Fquay")));
    QCOMPARE(suggested.status, 200);
    const QString pending = RunCommand(database, {QStringLiteral("suggestions")}).out;
    const QStringList row = pending.trimmed().split(u'\t');
    QCOMPARE(row.size(), 6);
    QCOMPARE(row[5], QStringLiteral("http://feeds.example/quay"));
    QCOMPARE(row[4], QStringLiteral("Quay news"));

    // Approved from the command line, it is listed on the next "get news list".
    QCOMPARE(RunCommand(database, {QStringLiteral("approve"), row[0]}).exitCode, 0);
    QTest::qWait(1200); // the list is looked at again after a second at most
    click(window, NewsListButton);
    QTRY_COMPARE_WITH_TIMEOUT(entries(window).size(), 3, WaitMs);
    QVERIFY(keepScreenshot(grabScreen(), QStringLiteral("directory-approved.png")));
    QCOMPARE(server.stop(), 0);
}

QTEST_MAIN(TestDirectoryEndToEnd)
#include "tst_directoryendtoend.moc"
