// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/commands.h"
#include "suggestion.h"

std::optional<qint64> ParseId(const CommandArguments &arguments, QTextStream &err)
{
    if (arguments.positional.size() != 1) {
        err << "wirelark-directory: give one ID\n";
        return std::nullopt;
    }
    bool ok = false;
    const qint64 id = arguments.positional.constFirst().toLongLong(&ok);
    if (!ok || id <= 0) {
        err << "wirelark-directory: bad ID '" << arguments.positional.constFirst() << "'\n";
        return std::nullopt;
    }
    return id;
}

namespace {

int Report(Store &store, Store::Outcome outcome, const QString &notFound, QTextStream &err)
{
    switch (outcome) {
    case Store::Outcome::Done:
        return 0;
    case Store::Outcome::NotFound:
    case Store::Outcome::Exists:
        err << "wirelark-directory: " << notFound << '\n';
        return 1;
    case Store::Outcome::Failed:
        break;
    }
    err << "wirelark-directory: " << store.lastError() << '\n';
    return 1;
}

} // namespace

int Approve(Store &store, const CommandArguments &arguments, QTextStream &, QTextStream &err)
{
    const auto id = ParseId(arguments, err);
    if (!id)
        return 1;
    std::optional<QString> title;
    if (arguments.title)
        title = XmlSafe(*arguments.title).simplified();
    return Report(store, store.approve(*id, title, NowMilliseconds()),
                  QStringLiteral("no pending suggestion has ID %1").arg(*id), err);
}

int Reject(Store &store, const CommandArguments &arguments, QTextStream &, QTextStream &err)
{
    const auto id = ParseId(arguments, err);
    if (!id)
        return 1;
    return Report(store, store.reject(*id),
                  QStringLiteral("no pending suggestion has ID %1").arg(*id), err);
}

int Remove(Store &store, const CommandArguments &arguments, QTextStream &, QTextStream &err)
{
    const auto id = ParseId(arguments, err);
    if (!id)
        return 1;
    return Report(store, store.remove(*id), QStringLiteral("no listed feed has ID %1").arg(*id),
                  err);
}

int Add(Store &store, const CommandArguments &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.positional.size() != 1) {
        err << "wirelark-directory: give one address\n";
        return 1;
    }
    const QString title = XmlSafe(arguments.title.value_or(QString())).simplified();
    if (title.isEmpty()) {
        err << "wirelark-directory: add needs --title\n";
        return 1;
    }
    QString reason;
    const auto address = CheckFeedAddress(arguments.positional.constFirst(), &reason);
    if (!address) {
        err << "wirelark-directory: "
            << reason.replace(QStringLiteral("L is"), QStringLiteral("the address is")) << '\n';
        return 1;
    }
    qint64 id = 0;
    const Store::Outcome outcome =
        store.add(*address, title, XmlSafe(arguments.description.value_or(QString())).trimmed(),
                  NowMilliseconds(), &id);
    const int status =
        Report(store, outcome, QStringLiteral("already listed with ID %1").arg(id), err);
    if (status == 0)
        out << id << '\n';
    return status;
}
