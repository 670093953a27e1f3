#include "scriptedserver.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The smallest rectangle holding every pixel of the given colour.
QRect areaOfColour(const QImage &image, QRgb colour)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == (colour & 0xFFFFFF))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

} // namespace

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
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    QVERIFY(screen.save(QStringLiteral(SCREENSHOT_DIR "/first-window.png")));
    const QRect client = areaOfColour(screen, qRgb(192, 192, 255));
    QCOMPARE(client.size(), QSize(387, 377));
    // Centred on the screen.
    QVERIFY(qAbs(client.center().x() - screen.width() / 2) <= 2);
    QVERIFY(qAbs(client.center().y() - screen.height() / 2) <= 2);

    reader->terminate();
    QVERIFY(reader->waitForFinished(10000));
}

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
