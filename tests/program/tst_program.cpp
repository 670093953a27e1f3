#include "desktop.h"
#include "scriptedserver.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void firstStartFetchesTheDirectoryList();

private:
    QProcess *startReader(const QString &workDir, const QStringList &arguments);
};

QProcess *TestProgram::startReader(const QString &workDir, const QStringList &arguments)
{
    auto *reader = new QProcess(this);
    reader->setWorkingDirectory(workDir);
    reader->setProgram(QStringLiteral(WIRELARK_BINARY));
    reader->setArguments(arguments);
    reader->start();
    return reader;
}

void TestProgram::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    QTest::newRow("version") << QStringList{"--version"} << 0 << "wirelark 1.1.1\n";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage:";
    QTest::newRow("host with a path") << QStringList{"--directory-host", "a/b"} << 2
                                      << "wirelark: invalid directory host 'a/b'\n";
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
    QCOMPARE(reader->exitStatus(), QProcess::NormalExit);
    QCOMPARE(reader->exitCode(), exitCode);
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
    directory.respondAndStayOpen({});

    QTemporaryDir dir;
    QProcess *reader = startReader(dir.path(), {"--directory-host", directory.host()});
    QVERIFY(reader->waitForStarted(10000));

    QTRY_COMPARE_WITH_TIMEOUT(directory.requests.size(), 1, 15000);
    QCOMPARE(directory.requests.first(), QByteArray("GET http://127.0.0.2/feedlist.xml HTTP/1.0\r\n"
                                                    "Accept: */*\r\nAccept: text/html\r\n\r\n"));

    QFile saved(dir.filePath("RADirizur.ini"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("http://127.0.0.2/feedlist.xml\r\n"));

    // Give the window a moment to be drawn, then check it on the screen.
    QTest::qWait(500);
    const QImage screen = desktop::grabScreen();
    QVERIFY(desktop::keepScreenshot(screen, QStringLiteral("first-window.png")));
    const QRect client = desktop::areaOfColour(screen, qRgb(192, 192, 255));
    QCOMPARE(client.size(), QSize(387, 377));
    // Centred on the screen.
    QVERIFY(qAbs(client.center().x() - screen.width() / 2) <= 2);
    QVERIFY(qAbs(client.center().y() - screen.height() / 2) <= 2);

    reader->terminate();
    QVERIFY(reader->waitForFinished(10000));
}

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
