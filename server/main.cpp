// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/commands.h"
#include "databaseurl.h"
#include "databaseworker.h"
#include "httpserver.h"
#include "log.h"
#include "routes/routes.h"
#include "store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <thread>

namespace {

// Parses the command line, settles the database target, and then either serves HTTP until a signal
// or runs one command against a store. Serving starts in a fixed order: the main database worker,
// the read-only web worker, then the listening sockets. Once the server returns, the web worker
// stops first and the main worker last. Status 2 reports bad usage or settings, status 1 a failure
// to open, start or listen.
const char Usage[] = R"(Usage: wirelark-directory COMMAND [options]

Commands:
  serve                      answer the reader on /feedlist.xml, /feedlist.php, /feedadd.php
                             and browsers on /, /feeds.opml, /feeds.json
  suggestions                pending suggestions: ID, votes, first seen, last seen, title, address
  feeds                      listed feeds: ID, title, address
  approve ID [--title T]     list a pending suggestion
  reject ID                  drop a pending suggestion
  add ADDRESS --title T [--description D]
  remove ID                  take a feed off the list
  import FILE.opml           list every feed of an OPML file
  export                     the listed feeds as OPML 2.0 on standard output

Options (each also as a WIRELARK_DIRECTORY_* variable; an option wins):
  --database URL      sqlite:PATH or postgresql://USER@HOST:PORT/NAME
                      (default: sqlite: directory.db in the state folder)
  --listen ADDRESS    serve: address to listen on, repeatable (default: localhost)
  --port N            serve: port (default: 80)
  --title T           serve: the list's title; approve, add: the feed's title
  --description D     serve: the list's description; add: the feed's description
  --link URL          serve: the list's link (default: the directory's own address)
  --hourly-limit N    serve: suggestions per client address and hour (default: 20; 0: none)
  --approve-all       serve: list suggestions without waiting for approval
)";

QString Variable(const QProcessEnvironment &environment, const char *name)
{
    return environment.value(QStringLiteral("WIRELARK_DIRECTORY_") + QLatin1String(name));
}

// Hands the status back so a caller can report and leave in one statement. Callers keep the
// default 2 for bad input and pass 1 when the database or the network fails.
int Fail(const QString &message, int status = 2)
{
    QTextStream err(stderr);
    Complain(err, message);
    return status;
}

// Each connection takes a descriptor; the soft limit is often far below what is allowed.
// Some are kept back for the database, the log and the listening sockets.
HttpServer::Limits ConnectionLimits()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        // Read again because raising the limit can fail, and the count below must rest on the
        // limit really in force.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    constexpr rlim_t Reserved = 64;
    constexpr rlim_t Most = 100000;
    HttpServer::Limits limits;
    // A limit of 1024 leaves 1024 - 64 = 960 connections. The lower bound of 128 keeps the
    // unsigned subtraction from wrapping around on a tiny limit; the upper one applies before the
    // reserve is taken off, so a huge finite limit gives 99936.
    if (limit.rlim_cur != RLIM_INFINITY)
        limits.connections = std::size_t(std::clamp(limit.rlim_cur, 2 * Reserved, Most) - Reserved);
    else
        limits.connections = Most;
    // Half for one address, 480 of 960, so a single client cannot take up every connection.
    limits.perAddress = std::max<std::size_t>(limits.connections / 2, 1);
    return limits;
}

// Anything else, such as "off", "0" or an unset variable, counts as false, so a misspelt value
// leaves suggestions waiting for approval.
bool IsTrue(const QString &value)
{
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes") ||
           v == QLatin1String("on");
}

int Serve(const QCommandLineParser &parser, const QProcessEnvironment &environment,
          const DatabaseTarget &target)
{
    // Being set decides, not being non-empty: an empty --title hides the TITLE variable and so
    // ends at the built-in default.
    auto value = [&](const QString &option, const char *variable) {
        return parser.isSet(option) ? parser.value(option) : Variable(environment, variable);
    };

    QStringList listen = parser.values(QStringLiteral("listen"));
    for (const QString &address : listen) {
        // An empty address would bind every address of the machine.
        if (address.trimmed().isEmpty())
            return Fail(QStringLiteral("--listen needs an address"));
    }
    // The variable is read only when no --listen was given. It may hold several addresses parted
    // by spaces or commas, and since empty parts are skipped, a blank variable counts as unset.
    if (listen.isEmpty())
        listen = Variable(environment, "LISTEN")
                     .split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    // Noted before the default is filled in, because only the built-in pair may lose its IPv6
    // address on a machine without one; an address that was asked for gets no such leave.
    const bool defaultListen = listen.isEmpty();
    if (defaultListen)
        listen = {QStringLiteral("127.0.0.1"), QStringLiteral("::1")};

    int port = 80;
    if (const QString text = value(QStringLiteral("port"), "PORT"); !text.isEmpty()) {
        bool ok = false;
        port = text.toInt(&ok);
        // The range has to be checked while the port is still an int: cast to quint16 further
        // down, 65616 would quietly become 80.
        if (!ok || port < 1 || port > 65535)
            return Fail(QStringLiteral("bad port '") + text + u'\'');
    }
    Routes::Settings settings;
    settings.channel.title = value(QStringLiteral("title"), "TITLE");
    if (settings.channel.title.isEmpty())
        settings.channel.title = QStringLiteral("Feed directory");
    settings.channel.description = value(QStringLiteral("description"), "DESCRIPTION");
    if (settings.channel.description.isEmpty())
        settings.channel.description =
            QStringLiteral("Feeds suggested by readers and approved by this directory's keeper.");
    settings.channel.link = value(QStringLiteral("link"), "LINK");
    if (const QString text = value(QStringLiteral("hourly-limit"), "HOURLY_LIMIT");
        !text.isEmpty()) {
        bool ok = false;
        settings.hourlyLimit = text.toInt(&ok);
        // Zero passes, as it means no limit; only negative numbers and text that is no number are
        // refused. An empty value never gets here and leaves the default of the settings.
        if (!ok || settings.hourlyLimit < 0)
            return Fail(QStringLiteral("bad hourly limit '") + text + u'\'');
    }
    // Either source switches it on. The option takes no value, so it cannot switch off what the
    // environment has set.
    settings.approveAll =
        parser.isSet(QStringLiteral("approve-all")) || IsTrue(Variable(environment, "APPROVE_ALL"));

    const HttpServer::Limits limits = ConnectionLimits();
    // The documents and the counter are captured by reference in the callbacks below. Locals are
    // destroyed in reverse order, so declaring them before the worker makes them outlive it.
    FeedDocuments documents(settings.channel);
    VisitCounter visits;
    DatabaseWorker::Settings database;
    database.target = target;
    // The first entry pairs two callbacks: one writes the counted visits to the store, the other
    // takes the result, so the counter can settle what it handed over. The second entry refreshes
    // the feed documents.
    DatabaseWorker worker(
        database,
        {{{[&visits](Store &store) { return visits.write(store); },
           [&visits](const Result<> &committed) { visits.settle(committed); }}},
         {[&documents](Store &store) { return documents.refresh(store, false); }}});
    // Opening the database here creates or migrates its schema and builds the list before
    // anyone is answered.
    if (const Result<> started = worker.start(); !started)
        return Fail(started.failure().cause, 1);
    if (worker.readOnly())
        Log(QStringLiteral("the database cannot be written: serving the list as it is, "
                           "suggestions are answered 503"));

    // The web's page, lists and search index are built on a connection of their own, so
    // they never hold up a suggestion; a change is seen within a second. Built before the
    // server listens, so nobody is answered 503 for want of them.
    WebDocuments webDocuments(settings.channel);
    // The copy keeps the same target. This worker only reads, so it must start after the first
    // one, whose start has created or migrated the schema.
    DatabaseWorker::Settings building = database;
    building.readsOnly = true;
    building.connectionName = QStringLiteral("web");
    DatabaseWorker web(building,
                       {{}, {[&webDocuments](Store &store) { return webDocuments.refresh(store); }}});
    if (const Result<> started = web.start(); !started)
        return Fail(started.failure().cause, 1);
    // The network threads, one per core: searches run on them, from the built index.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    Routes routes(settings, worker, documents, webDocuments, visits);
    // The handler runs on several network threads, so routes.handle must bear calls at the same
    // time. It holds a reference to routes, which therefore has to be declared before the server.
    HttpServer server(
        [&routes](const Request &request, const HttpServer::Respond &respond) {
            routes.handle(request, respond);
        },
        limits);
    if (const Result<> listening = server.listen(listen, quint16(port), defaultListen); !listening)
        return Fail(listening.failure().cause, 1);
    // Blocks until a signal has come and the open requests have had their time to finish. The
    // workers are stopped only afterwards, so that requests still waiting for the database can be
    // answered.
    server.run(int(cores));
    web.stop();
    worker.stop();
    return 0;
}

} // namespace

// Command and option checks come before the database is touched, so a mistyped call ends without
// opening anything.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wirelark-directory"));
    QCoreApplication::setApplicationVersion(QStringLiteral(WIRELARK_VERSION));

    QCommandLineParser parser;
    // Lets options follow the command and its arguments, as in "approve 12 --title News"; the
    // other mode would take --title as one more argument.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // The title and description are not listed, since approve and add take them too, and neither
    // is the database, which all commands use.
    const QStringList serveOnly = {QStringLiteral("listen"), QStringLiteral("port"),
                                   QStringLiteral("link"), QStringLiteral("hourly-limit"),
                                   QStringLiteral("approve-all")};
    // Descriptions stay empty because help is printed from the Usage text, so a new option must be
    // written there by hand as well. An entry without a value name is a plain switch.
    parser.addOptions({
        {QStringLiteral("database"), QString(), QStringLiteral("URL")},
        {QStringLiteral("listen"), QString(), QStringLiteral("ADDRESS")},
        {QStringLiteral("port"), QString(), QStringLiteral("N")},
        {QStringLiteral("title"), QString(), QStringLiteral("T")},
        {QStringLiteral("description"), QString(), QStringLiteral("D")},
        {QStringLiteral("link"), QString(), QStringLiteral("URL")},
        {QStringLiteral("hourly-limit"), QString(), QStringLiteral("N")},
        {QStringLiteral("approve-all"), QString()},
        {{QStringLiteral("h"), QStringLiteral("help")}, QString()},
        {QStringLiteral("version"), QString()},
    });
    // Unlike process(), parse() only reports an error and does not end the program, which leaves
    // the message and the exit status to Fail.
    if (!parser.parse(app.arguments()))
        return Fail(parser.errorText());
    // Help and version are answered before a command is asked for, so they work alone.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("wirelark-directory %s\n", WIRELARK_VERSION);
        return 0;
    }
    QStringList positional = parser.positionalArguments();
    // A missing command is an error, so the same text goes to stderr and standard output stays
    // empty for whatever reads it.
    if (positional.isEmpty()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    // Taken off the list, so what remains is the command's own arguments: "approve 12" leaves just
    // "12".
    const QString command = positional.takeFirst();
    const QStringList commands = {
        QStringLiteral("serve"),   QStringLiteral("suggestions"), QStringLiteral("feeds"),
        QStringLiteral("approve"), QStringLiteral("reject"),      QStringLiteral("add"),
        QStringLiteral("remove"),  QStringLiteral("import"),      QStringLiteral("export")};
    // The chain at the end of this function falls through to the export, so a name let in here
    // without a branch of its own there would run as an export.
    if (!commands.contains(command))
        return Fail(QStringLiteral("unknown command '") + command +
                    QStringLiteral("'; see --help"));
    if (command != QLatin1String("serve")) {
        for (const QString &option : serveOnly) {
            if (parser.isSet(option))
                return Fail(QStringLiteral("--") + option + QStringLiteral(" is for serve only"));
        }
    }

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString url = parser.value(QStringLiteral("database"));
    // Here an empty option does fall back to the variable, unlike those read in Serve. The last
    // resort names no path and so means the default file in the state folder.
    if (url.isEmpty())
        url = Variable(environment, "DATABASE");
    if (url.isEmpty())
        url = QStringLiteral("sqlite:");
    DatabaseTarget target;
    if (QString error; !ParseDatabaseUrl(url, environment, &target, &error))
        return Fail(error);

    // Branches off before the store below is opened, as serving reaches the database through its
    // workers.
    if (command == QLatin1String("serve")) {
        if (!positional.isEmpty())
            return Fail(QStringLiteral("serve takes no argument"));
        return Serve(parser, environment, target);
    }

    Store store(target, QStringLiteral("command"));
    if (const Result<> opened = store.open(); !opened)
        return Fail(opened.failure().cause, 1);
    CommandArguments arguments;
    arguments.positional = positional;
    // Set only when given, so a command can tell an absent title from an empty one.
    if (parser.isSet(QStringLiteral("title")))
        arguments.title = parser.value(QStringLiteral("title"));
    if (parser.isSet(QStringLiteral("description")))
        arguments.description = parser.value(QStringLiteral("description"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (command == QLatin1String("suggestions"))
        return ListSuggestions(store, out, err);
    if (command == QLatin1String("feeds"))
        return ListFeeds(store, out, err);
    if (command == QLatin1String("approve"))
        return Approve(store, arguments, err);
    if (command == QLatin1String("reject"))
        return Reject(store, arguments, err);
    if (command == QLatin1String("add"))
        return Add(store, arguments, out, err);
    if (command == QLatin1String("remove"))
        return Remove(store, arguments, err);
    if (command == QLatin1String("import"))
        return ImportOpml(store, arguments, out, err);
    return ExportOpml(store, arguments, out, err);
}
