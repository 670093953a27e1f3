// SPDX-License-Identifier: GPL-3.0-or-later
#include "databaseurl.h"

#include <QByteArray>
#include <QDir>
#include <QUrl>

// The first variable that is set and not empty wins. STATE_DIRECTORY is used as it stands, while
// the other two are general folders and get a subfolder of this program's own.
QString StateFolder(const QProcessEnvironment &environment)
{
    // systemd may hand over several folders separated by colons; the first is ours.
    const QString state = environment.value(QStringLiteral("STATE_DIRECTORY"));
    if (!state.isEmpty())
        return state.section(u':', 0, 0);
    const QString xdg = environment.value(QStringLiteral("XDG_STATE_HOME"));
    if (!xdg.isEmpty())
        return xdg + QStringLiteral("/wirelark-directory");
    return environment.value(QStringLiteral("HOME"), QDir::homePath()) +
           QStringLiteral("/.local/state/wirelark-directory");
}

namespace {

// Escapes are turned into bytes first and read as UTF-8 afterwards, so a character spread over
// several escapes comes out whole: %C3%A9 becomes é. A plus sign stays a plus sign.
QString Decode(const QString &text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// libpq parameters end up in a space-separated conninfo string, so a value must not be able
// to start a parameter of its own.
bool IsPlainOptionValue(const QString &value)
{
    // Besides white space this bars quotes and backslashes, the equals sign between key and value,
    // and the semicolon that joins the options in connectOptions. An empty text is refused too.
    for (const QChar c : value) {
        if (c.isSpace() || c == u'\'' || c == u'\\' || c == u';' || c == u'=')
            return false;
    }
    return !value.isEmpty();
}

// Cuts the address at its delimiters first and decodes the pieces afterwards, so an escaped
// delimiter such as %2F in a password can't move a cut. On failure the target may already be
// partly filled, so callers must go by the return value.
bool ParsePostgresql(const QString &url, DatabaseTarget *target, QString *error)
{
    target->kind = DatabaseTarget::Kind::Postgresql;
    QString rest = url.section(QStringLiteral("://"), 1);
    QString query;
    // The query comes off first, so that a slash or an @ inside a parameter isn't taken for the
    // start of the path or the end of the user part.
    if (const qsizetype mark = rest.indexOf(u'?'); mark >= 0) {
        query = rest.mid(mark + 1);
        rest.truncate(mark);
    }
    QString authority = rest;
    QString path;
    if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0) {
        authority = rest.left(slash);
        path = rest.mid(slash + 1);
    }
    target->databaseName = Decode(path);

    // The last @ ends the user part, so an unescaped one in the password survives: ann:a@b@db
    // gives user ann, password a@b and host db.
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        target->user = Decode(userInfo.section(u':', 0, 0));
        // Only the first colon separates, so a password may contain more: ann:x:y gives x:y. With
        // no colon the target's password is left alone.
        if (userInfo.contains(u':'))
            target->password = Decode(userInfo.section(u':', 1));
    }
    QString portText;
    // An IPv6 host stands in brackets because its own colons would look like the start of a port:
    // [::1]:5433 gives host ::1 and port 5433.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0) {
            *error = QStringLiteral("unclosed [ in the database host");
            return false;
        }
        target->host = authority.mid(1, close - 1);
        if (authority.mid(close + 1).startsWith(u':'))
            portText = authority.mid(close + 2);
    } else {
        target->host = Decode(authority.section(u':', 0, 0));
        if (authority.contains(u':'))
            portText = authority.section(u':', 1);
    }
    // With no port in the address, the target keeps the port it came with.
    if (!portText.isEmpty()) {
        bool ok = false;
        target->port = portText.toInt(&ok);
        if (!ok || target->port < 1 || target->port > 65535) {
            *error = QStringLiteral("bad port in the database address: ") + portText;
            return false;
        }
    }

    QStringList options;
    // Parameters are read after the authority and overwrite what it set: db:5433 followed by
    // ?port=6000 ends with port 6000. If a named parameter such as host is repeated, the last one
    // counts.
    for (const QString &pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const QString key = Decode(pair.section(u'=', 0, 0));
        // Everything after the first equals sign is the value, so a password given here may
        // contain that sign.
        const QString value = Decode(pair.section(u'=', 1));
        if (key == QLatin1String("host"))
            target->host = value;
        else if (key == QLatin1String("port")) {
            bool ok = false;
            target->port = value.toInt(&ok);
            if (!ok || target->port < 1 || target->port > 65535) {
                *error = QStringLiteral("bad port in the database address: ") + value;
                return false;
            }
        } else if (key == QLatin1String("statement_timeout")) {
            bool ok = false;
            // Zero is accepted; text that isn't a number and negative values are refused.
            target->statementTimeoutMs = value.toInt(&ok);
            if (!ok || target->statementTimeoutMs < 0) {
                *error = QStringLiteral("bad statement_timeout in the database address: ") + value;
                return false;
            }
        } else if (key == QLatin1String("user"))
            target->user = value;
        else if (key == QLatin1String("password"))
            target->password = value;
        else if (key == QLatin1String("dbname"))
            target->databaseName = value;
        else if (IsPlainOptionValue(key) && IsPlainOptionValue(value))
            options << key + u'=' + value;
        else {
            *error = QStringLiteral("unusable database parameter: ") + key;
            return false;
        }
    }
    // Reversing this join is unambiguous because IsPlainOptionValue let no semicolon into a key or
    // value.
    target->connectOptions = options.join(u';');
    return true;
}

} // namespace

// Chooses the parser by the scheme, which must be in lower case. The error is set only when this
// returns false.
bool ParseDatabaseUrl(const QString &url, const QProcessEnvironment &environment,
                      DatabaseTarget *target, QString *error)
{
    if (url.startsWith(QLatin1String("sqlite:"))) {
        target->kind = DatabaseTarget::Kind::Sqlite;
        // Skips the seven characters of "sqlite:"; the rest is taken literally, with no percent
        // decoding.
        target->databaseName = url.mid(7);
        // SQLite would give each connection a database of its own, gone at exit.
        if (target->databaseName.startsWith(u':') ||
            target->databaseName.startsWith(QLatin1String("file:"))) {
            *error = QStringLiteral("the SQLite database must be a file: sqlite:PATH");
            return false;
        }
        // A bare "sqlite:" means the default file in the state folder. Only then is createFolder
        // set; for a path the operator names, it is left as it was.
        if (target->databaseName.isEmpty()) {
            target->databaseName = StateFolder(environment) + QStringLiteral("/directory.db");
            target->createFolder = true;
        }
        return true;
    }
    if (url.startsWith(QLatin1String("postgresql://")) ||
        url.startsWith(QLatin1String("postgres://")))
        return ParsePostgresql(url, target, error);
    *error = QStringLiteral("the database must be sqlite:PATH or a postgresql:// address");
    return false;
}
