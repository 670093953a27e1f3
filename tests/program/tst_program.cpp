// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop.h"
#include "scriptedserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the built program as a separate process and judges it from outside: by its exit code, its
// printed text, the RADirizur.ini it saves, the HTTP request it sends and the pixels on the
// screen. Every run works inside a new temporary folder, so a saved file found there comes from
// that run. The _data slots fill tables whose rows go one at a time to the test of the same name.
// Tests that change the environment build their own QProcess; the others go through startReader.
class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void firstStartFetchesTheDirectoryList();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void stateFolderAndQtOptions();

private:
    QProcess *startReader(const QString &workDir, const QStringList &arguments);
};

QProcess *TestProgram::startReader(const QString &workDir, const QStringList &arguments)
{
    // Owned by the test object, so callers must not delete it. If a check fails and the test
    // returns early, the process runs on until that object is destroyed, which kills it.
    auto *reader = new QProcess(this);
    reader->setWorkingDirectory(workDir);
    reader->setProgram(QStringLiteral(WIRELARK_BINARY));
    reader->setArguments(arguments);
    // Returns without waiting: a failed start shows only when the caller waits.
    reader->start();
    return reader;
}

void TestProgram::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    QTest::newRow("version") << QStringList{"--version"} << 0 << "wirelark 1.1.1\n";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: wirelark [options] [address]\n";
    QTest::newRow("host with a path") << QStringList{"--directory-host", "a/b"} << 2
                                      << "wirelark: invalid directory host 'a/b'\n";
    // The equals sign passes an empty value within one argument, so the option is present but
    // names no host.
    QTest::newRow("empty host") << QStringList{"--directory-host="} << 2
                                << "wirelark: invalid directory host ''\n";
}

void TestProgram::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    QTemporaryDir dir;
    QProcess *reader = startReader(dir.path(), arguments);
    QVERIFY(reader->waitForFinished(10000));
    // Checked first because the exit code means nothing after a crash.
    QCOMPARE(reader->exitStatus(), QProcess::NormalExit);
    QCOMPARE(reader->exitCode(), exitCode);
    // The expected exit code also picks the stream: output that was asked for is read from stdout,
    // a refusal from stderr.
    const QString printed = QString::fromLocal8Bit(exitCode == 0 ? reader->readAllStandardOutput()
                                                                 : reader->readAllStandardError());
    QVERIFY2(printed.startsWith(output), qPrintable(printed));
    // Refused before any window opens: nothing is saved.
    QVERIFY(!QFile::exists(dir.filePath("RADirizur.ini")));
}

void TestProgram::firstStartFetchesTheDirectoryList()
{
    ScriptedServer directory(2);
    QVERIFY(directory.isListening());
    // The empty list gives the server no answer bytes to send.
    directory.respondAndStayOpen({});

    QTemporaryDir dir;
    QProcess *reader = startReader(dir.path(), {"--directory-host", directory.host()});
    QVERIFY(reader->waitForStarted(10000));

    // The server lives in this process, so the wait has to keep the event loop running; a blocking
    // wait would leave the request unread.
    QTRY_COMPARE_WITH_TIMEOUT(directory.requests.size(), 1, 15000);
    QCOMPARE(directory.requests.first(),
             QByteArray("GET /feedlist.xml HTTP/1.1\r\n"
                        "Accept: */*\r\nAccept: text/html\r\n"
                        "Host: 127.0.0.2\r\nUser-Agent: Wirelark/" WIRELARK_VERSION
                        " (+https://corvanel.example/wirelark)\r\n"
                        "Accept-Encoding: gzip\r\nConnection: close\r\n\r\n"));

    // Opened once, without retrying: the address is saved before the connection is tried, so the
    // file is there once a request has arrived.
    QFile saved(dir.filePath("RADirizur.ini"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("http://127.0.0.2/feedlist.xml\r\n"));

    // Give the window a moment to be drawn, then check it on the screen.
    QTest::qWait(500);
    const QImage screen = desktop::grabScreen();
    // Kept before the measurements, so a failed one still leaves a picture to look at.
    QVERIFY(desktop::keepScreenshot(screen, QStringLiteral("first-window.png")));
    const QRect client = desktop::areaOfColour(screen, qRgb(192, 192, 255));
    QCOMPARE(client.size(), QSize(387, 377));
    // Centred on the screen.
    QVERIFY(qAbs(client.center().x() - screen.width() / 2) <= 2);
    // The slack covers integer rounding: on a screen 768 high, a 377 high area starting at 195
    // ends at 571, its centre is 383 and half the screen is 384.
    QVERIFY(qAbs(client.center().y() - screen.height() / 2) <= 2);

    reader->terminate();
    QVERIFY(reader->waitForFinished(10000));
}

void TestProgram::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("output");

    QTest::newRow("help") << "--help"
                          << "Usage: wirelark [options] [address]\n";
    QTest::newRow("help-all") << "--help-all"
                              << "Usage: wirelark [options] [address]\n";
    QTest::newRow("version") << "--version"
                             << "wirelark 1.1.1\n";
}

// Printed before Qt looks for a display: a window would abort without one.
void TestProgram::helpAndVersionNeedNoDisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, output);

    QTemporaryDir dir;
    // Declared after the folder, so it is destroyed first: on an early return the process is
    // killed before its working directory is removed.
    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Replaces an inherited value such as offscreen, under which the program could start without a
    // display and the test would prove nothing.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    reader.setProcessEnvironment(environment);
    reader.setWorkingDirectory(dir.path());
    reader.start(QStringLiteral(WIRELARK_BINARY), {option});
    QVERIFY(reader.waitForFinished(10000));
    QCOMPARE(reader.exitStatus(), QProcess::NormalExit);
    QCOMPARE(reader.exitCode(), 0);
    const QString printed = QString::fromLocal8Bit(reader.readAllStandardOutput());
    QVERIFY2(printed.startsWith(output), qPrintable(printed));
}

// As the menu entry starts it: the saved address goes to the state folder, made when missing
// and open to its owner only, not to the working directory. Qt's own options reach Qt.
void TestProgram::stateFolderAndQtOptions()
{
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    // Only the path is built here; neither state nor the folder in it exists until the program
    // makes them.
    const QString state = dir.filePath(QStringLiteral("state/wirelark"));

    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    reader.setProcessEnvironment(environment);
    reader.setWorkingDirectory(work);
    // Nothing listens there: the address is saved before the connection is tried.
    reader.start(QStringLiteral(WIRELARK_BINARY),
                 {"-platform", "offscreen", "--use-state-dir", "-style", "fusion",
                  "--directory-host", "127.0.0.141"});
    QVERIFY(reader.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(state + QStringLiteral("/RADirizur.ini")), 15000);
    QCOMPARE(reader.state(), QProcess::Running);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Mode 0700 leaves nothing under this mask, while 0750 would leave the group's read and
    // execute bits and fail.
    QCOMPARE(QFile::permissions(state) & others, QFile::Permissions());
    QVERIFY(!QFile::exists(work + QStringLiteral("/RADirizur.ini")));

    reader.terminate();
    QVERIFY(reader.waitForFinished(10000));
    QVERIFY(!reader.readAllStandardError().contains("state folder"));
}

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
