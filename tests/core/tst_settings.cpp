// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings.h"

#include <QtTest>

// Checks how command-line arguments and environment variables become settings, and which folder is
// picked for the reader's state. All but one of the tests come in pairs: Qt Test runs the function
// ending in _data to fill a table, then its namesake once for each row. A test builds its
// environment itself rather than taking it from the running process, passes it to ReadSettings or
// StateDirectory and compares what comes back. A refusal is part of the expected results, seen as
// an exit code and a message instead of settings.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void readSettings_data();
    void readSettings();
    void timeouts_data();
    void timeouts();
    void helpAndVersion();
    void startAddress_data();
    void startAddress();
    void qtOptionsPassThrough_data();
    void qtOptionsPassThrough();
    void stateDirectory_data();
    void stateDirectory();
};

void TestSettings::readSettings_data()
{
    // QFETCH finds a column by this name and needs the same type; each row below gives its values
    // in this order.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("browser");

    const QStringList none;
    QTest::newRow("defaults") << none << none << 0 << "localhost"
                              << "xdg-open";
    QTest::newRow("environment") << none
                                 << QStringList{"WIRELARK_DIRECTORY_HOST=dir.example",
                                                "WIRELARK_BROWSER=firefox"}
                                 << 0 << "dir.example"
                                 << "firefox";
    // Both sources give both values, so the expected pair can only have come from the arguments.
    QTest::newRow("options win over the environment")
        << QStringList{"--directory-host", "opt.example", "--browser", "/usr/bin/lynx"}
        << QStringList{"WIRELARK_DIRECTORY_HOST=env.example", "WIRELARK_BROWSER=firefox"} << 0
        << "opt.example"
        << "/usr/bin/lynx";
    // In rows that expect code 2 the last two columns are mere fillers: readSettings returns
    // before it compares them.
    QTest::newRow("host with a path") << QStringList{"--directory-host", "a/b"} << none << 2 << ""
                                      << "";
    // A variable set to nothing is refused, while an unset one gives localhost as in the first
    // row.
    QTest::newRow("empty host from the environment")
        << none << QStringList{"WIRELARK_DIRECTORY_HOST="} << 2 << ""
        << "";
    QTest::newRow("host with a blank") << QStringList{"--directory-host=a b"} << none << 2 << ""
                                       << "";
    QTest::newRow("host with a tab") << QStringList{"--directory-host=a\tb"} << none << 2 << ""
                                     << "";
    // The port stays part of directoryHost; it is not split off into a setting of its own.
    QTest::newRow("host and port")
        << QStringList{"--directory-host", "dir.example:8080"} << none << 0 << "dir.example:8080"
        << "xdg-open";
    QTest::newRow("address and port")
        << QStringList{"--directory-host", "127.0.0.1:81"} << none << 0 << "127.0.0.1:81"
        << "xdg-open";
    QTest::newRow("colon without port")
        << QStringList{"--directory-host", "dir.example:"} << none << 2 << ""
        << "";
    // One past 65535, the highest port there is.
    QTest::newRow("port out of range")
        << QStringList{"--directory-host", "dir.example:65536"} << none << 2 << ""
        << "";
    QTest::newRow("port not a number")
        << QStringList{"--directory-host", "dir.example:http"} << none << 2 << ""
        << "";
    QTest::newRow("with a scheme")
        << QStringList{"--directory-host", "http://dir.example"} << none << 2 << ""
        << "";
    QTest::newRow("with a login") << QStringList{"--directory-host", "me@dir.example"} << none << 2
                                  << ""
                                  << "";
    // The zero is what is refused here: two values are a valid count, as the "open and idle" row
    // of timeouts_data shows.
    QTest::newRow("bad time-outs") << none << QStringList{"WIRELARK_TIMEOUTS=0,5"} << 2 << ""
                                   << "";
    QTest::newRow("one time-out") << none << QStringList{"WIRELARK_TIMEOUTS=5"} << 2 << ""
                                  << "";
    QTest::newRow("four time-outs") << none << QStringList{"WIRELARK_TIMEOUTS=5,5,5,5"} << 2
                                    << "" << "";
    // The first two values are good, so the refusal comes from the third alone.
    QTest::newRow("bad whole time-out") << none << QStringList{"WIRELARK_TIMEOUTS=5,5,-1"} << 2
                                        << "" << "";
    // A trailing comma counts as an empty third value, which is an error; only leaving out the
    // comma as well gives the default of 120000 ms.
    QTest::newRow("empty whole time-out") << none << QStringList{"WIRELARK_TIMEOUTS=5,5,"} << 2
                                          << "" << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << none << 2 << ""
                                    << "";
    QTest::newRow("two addresses") << QStringList{"a.example/feed.xml", "b.example/feed.xml"}
                                   << none << 2 << ""
                                    << "";
}

void TestSettings::readSettings()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, host);
    QFETCH(QString, browser);

    QProcessEnvironment env;
    // Splits at the first equals sign only, so a value may hold more of them.
    // "WIRELARK_DIRECTORY_HOST=" inserts the name with an empty value, which differs from not
    // inserting it.
    for (const QString &pair : environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    // The first entry stands for the program's name, as in the argument list Qt hands over; the
    // row's arguments follow it.
    const SettingsOutcome outcome = ReadSettings(QStringList{"wirelark"} + arguments, env);

    QCOMPARE(outcome.exitCode, exitCode);
    // A refusal must carry no settings and a message of one line. Trimming drops the line end that
    // closes the message, so only a break inside it fails.
    if (exitCode != 0) {
        QVERIFY(!outcome.settings);
        QVERIFY(outcome.output.startsWith("wirelark: "));
        QVERIFY(!outcome.output.trimmed().contains(u'\n'));
        return;
    }
    // QVERIFY leaves the function on failure, so the settings are not dereferenced below when
    // there are none.
    QVERIFY(outcome.settings);
    QCOMPARE(outcome.settings->directoryHost, host);
    QCOMPARE(outcome.settings->browser, browser);
}

void TestSettings::startAddress_data()
{
    QTest::addColumn<QString>("argument"); // @DIR@ is a folder holding news.rss
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("file");

    QTest::newRow("https") << "https://example.org/feed.xml" << "https://example.org/feed.xml"
                           << QString();
    QTest::newRow("feed link") << "feed://example.org/rss" << "feed://example.org/rss"
                               << QString();
    QTest::newRow("no scheme") << "example.org/feed.xml" << "example.org/feed.xml" << QString();
    QTest::newRow("file: address") << "file://@DIR@/news.rss" << QString() << "@DIR@/news.rss";
    // The escapes %C3%A9 are the UTF-8 bytes of U+00E9, and startFile gets the decoded path. The
    // test creates only news.rss, so a file: address goes to startFile even when no such file
    // exists.
    QTest::newRow("file: address, escaped") << "file://@DIR@/caf%C3%A9.rss" << QString()
                                            << QStringLiteral("@DIR@/caf\u00E9.rss");
    QTest::newRow("path") << "@DIR@/news.rss" << QString() << "@DIR@/news.rss";
    // Unlike a file: address, a plain path counts as a file only when the file is there; otherwise
    // the text is kept as the address.
    QTest::newRow("path to no file") << "@DIR@/gone.rss" << "@DIR@/gone.rss" << QString();
}

// A browser's feed link or a downloaded feed, as a desktop entry hands them over.
void TestSettings::startAddress()
{
    QFETCH(QString, argument);
    QFETCH(QString, address);
    QFETCH(QString, file);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Opening for writing creates the file, empty; its existence is what tells the "path" row from
    // "path to no file".
    QFile news(dir.filePath(QStringLiteral("news.rss")));
    QVERIFY(news.open(QIODevice::WriteOnly));
    // The folder's name is known only at run time, so the marker is replaced in the argument and
    // in both expected values. The text is taken by value because replace changes it in place.
    const auto filled = [&](QString text) { return text.replace(QStringLiteral("@DIR@"), dir.path()); };

    const SettingsOutcome outcome =
        ReadSettings(QStringList{QStringLiteral("wirelark"), filled(argument)}, QProcessEnvironment());
    QVERIFY(outcome.settings);
    QCOMPARE(outcome.settings->startAddress, filled(address));
    QCOMPARE(outcome.settings->startFile, filled(file));
}

void TestSettings::timeouts_data()
{
    QTest::addColumn<QString>("value"); // of WIRELARK_TIMEOUTS; none when null
    QTest::addColumn<int>("openMs");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("wholeMs");

    QTest::newRow("defaults") << QString() << 30000 << 60000 << 120000;
    // Values are in seconds and may have fractions and a blank after the comma: 0.5 becomes 500 ms
    // and 2 becomes 2000 ms. The third, left out, keeps its default.
    QTest::newRow("open and idle") << "0.5, 2" << 500 << 2000 << 120000;
    QTest::newRow("open, idle and whole") << "1,2,3.25" << 1000 << 2000 << 3250;
    // 86400 s times 1000 is 86400000 ms, which still fits an int.
    QTest::newRow("a day each") << "86400,86400,86400" << 86400000 << 86400000 << 86400000;
}

void TestSettings::timeouts()
{
    QFETCH(QString, value);
    QFETCH(int, openMs);
    QFETCH(int, idleMs);
    QFETCH(int, wholeMs);

    QProcessEnvironment env;
    // A null value leaves the variable unset, which is how the "defaults" row differs from one
    // with an empty value.
    if (!value.isNull())
        env.insert("WIRELARK_TIMEOUTS", value);
    const SettingsOutcome outcome = ReadSettings({"wirelark"}, env);
    QVERIFY(outcome.settings);
    QCOMPARE(outcome.settings->openTimeoutMs, openMs);
    QCOMPARE(outcome.settings->idleTimeoutMs, idleMs);
    QCOMPARE(outcome.settings->wholeTimeoutMs, wholeMs);
}

// Asking for the version or the help gives no settings but code 0, so a caller must look at the
// settings, not just the code, to know whether to go on.
void TestSettings::helpAndVersion()
{
    const QProcessEnvironment env;
    const SettingsOutcome version = ReadSettings({"wirelark", "--version"}, env);
    QVERIFY(!version.settings);
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.output, QStringLiteral("wirelark 1.1.1\n"));

    const SettingsOutcome help = ReadSettings({"wirelark", "--help"}, env);
    QVERIFY(!help.settings);
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.output.startsWith("Usage: wirelark [options] [address]\n"), qPrintable(help.output));
    // The option is passed as the message too, so a failure names the one that is missing.
    for (const char *option :
         {"--directory-host", "--browser", "--use-state-dir", "--help-all", "--version"})
        QVERIFY2(help.output.contains(QLatin1String(option)), option);
    // Qt's own options are left out of the short help and appear only under --help-all.
    QVERIFY(!help.output.contains("-platform"));

    const SettingsOutcome helpAll = ReadSettings({"wirelark", "--help-all"}, env);
    QVERIFY(!helpAll.settings);
    QCOMPARE(helpAll.exitCode, 0);
    // The long help is the short one with more after it, so a change to the short text must show
    // in both.
    QVERIFY(helpAll.output.startsWith(help.output));
    for (const char *option : {"-platform <", "-style <", "-display <", "-reverse"})
        QVERIFY2(helpAll.output.contains(QLatin1String(option)), option);
}

// Qt takes its own options out of the command line; the reader must neither refuse them
// nor read their values as its own arguments.
void TestSettings::qtOptionsPassThrough_data()
{
    QTest::addColumn<QStringList>("arguments");

    // The rows mix one and two dashes, and values given as the next argument or after an equals
    // sign.
    QTest::newRow("-platform") << QStringList{"-platform", "offscreen"};
    QTest::newRow("--platform=") << QStringList{"--platform=wayland"};
    QTest::newRow("-style") << QStringList{"-style", "fusion"};
    QTest::newRow("-style=") << QStringList{"-style=fusion"};
    QTest::newRow("-display") << QStringList{"-display", ":1"};
    // Only -reverse stands without a value. Taken as the reader's own arguments, the three values
    // would be too many addresses and end in code 2.
    QTest::newRow("several") << QStringList{
        "-reverse", "-qwindowgeometry", "400x400+0+0", "-platformtheme", "gtk3", "-name", "reader"};
}

void TestSettings::qtOptionsPassThrough()
{
    QFETCH(QStringList, arguments);

    // The reader's own options come after Qt's, so the checks below also fail if a Qt option
    // swallows too much or ends the reading early.
    const SettingsOutcome outcome =
        ReadSettings(QStringList{"wirelark"} + arguments +
                         QStringList{"--directory-host", "dir.example", "--use-state-dir"},
                     QProcessEnvironment());
    // Compared before the exit code, so that a refusal shows its message in the failure report.
    QCOMPARE(outcome.output, QString());
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY(outcome.settings);
    QCOMPARE(outcome.settings->directoryHost, QStringLiteral("dir.example"));
    QVERIFY(outcome.settings->useStateDir);
}

void TestSettings::stateDirectory_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("folder");

    QTest::newRow("XDG_STATE_HOME") << QStringList{"XDG_STATE_HOME=/s", "HOME=/h"} << "/s/wirelark";
    QTest::newRow("trailing slash") << QStringList{"XDG_STATE_HOME=/s/"} << "/s/wirelark";
    QTest::newRow("unset") << QStringList{"HOME=/h"} << "/h/.local/state/wirelark";
    // An empty XDG_STATE_HOME counts as unset and falls back to the home folder, whereas an empty
    // directory host is refused.
    QTest::newRow("empty") << QStringList{"XDG_STATE_HOME=", "HOME=/h"}
                           << "/h/.local/state/wirelark";
    QTest::newRow("relative, so ignored")
        << QStringList{"XDG_STATE_HOME=state", "HOME=/h"} << "/h/.local/state/wirelark";
    // With neither variable usable the answer is an empty string, not a folder relative to the
    // current one; a relative HOME counts as none.
    QTest::newRow("no home") << QStringList{} << "";
    QTest::newRow("relative home") << QStringList{"HOME=h"} << "";
}

void TestSettings::stateDirectory()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, folder);

    // Starts out empty, so the "no home" row really has no HOME, whatever the machine running the
    // test has set.
    QProcessEnvironment env;
    for (const QString &pair : environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    QCOMPARE(StateDirectory(env), folder);
}

// Runs the tests under a QCoreApplication, so no display is needed; the platform and style options
// in the rows are only strings given to ReadSettings.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
