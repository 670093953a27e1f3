// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/commands.h"
#include "log.h"
#include "suggestion.h"

// The error is already printed when this returns nothing, so callers just return 1 without adding
// a line of their own.
std::optional<qint64> ParseId(const CommandArguments &arguments, QTextStream &err)
{
    if (arguments.positional.size() != 1) {
        Complain(err, QStringLiteral("give one ID"));
        return std::nullopt;
    }
    bool ok = false;
    // The whole text must be a number that fits 64 bits: "12x" and an overflowing value both clear
    // ok. Zero and negatives convert, and are refused by the second test.
    const qint64 id = arguments.positional.constFirst().toLongLong(&ok);
    if (!ok || id <= 0) {
        Complain(err, QStringLiteral("bad ID '") + arguments.positional.constFirst() + u'\'');
        return std::nullopt;
    }
    return id;
}

// The limit applies to the cleaned text, so runs of spaces that simplified() collapses don't count
// against it. An empty title passes; a command that needs one checks for that itself. The reason
// is written only on failure.
std::optional<QString> OperatorTitle(const QString &text, QString *reason)
{
    QString title = XmlSafe(text).simplified();
    if (CharacterCount(title) > MaxTitleCharacters) {
        *reason = QStringLiteral("the title is longer than %1 characters").arg(MaxTitleCharacters);
        return std::nullopt;
    }
    return title;
}

// Only the ends are trimmed, unlike a title, so line breaks inside a description are kept.
std::optional<QString> OperatorDescription(const QString &text, QString *reason)
{
    QString description = XmlSafe(text).trimmed();
    if (CharacterCount(description) > MaxDescriptionCharacters) {
        *reason = QStringLiteral("the description is longer than %1 characters")
                      .arg(MaxDescriptionCharacters);
        return std::nullopt;
    }
    return description;
}

namespace {

// Turns the store's result into an exit status. The caller words the not-found case, since it
// knows whether the ID was to name a suggestion or a listed feed; any other failure prints the
// store's own cause.
int Report(const Result<> &result, const QString &notFound, QTextStream &err)
{
    if (result)
        return 0;
    Complain(err,
             result.failure().kind == Failure::Kind::NotFound ? notFound : result.failure().cause);
    return 1;
}

} // namespace

int Approve(Store &store, const CommandArguments &arguments, QTextStream &err)
{
    const auto id = ParseId(arguments, err);
    if (!id)
        return 1;
    // Stays unset when no title was given, which the store can tell apart from a title that was
    // given.
    std::optional<QString> title;
    if (arguments.title) {
        QString reason;
        title = OperatorTitle(*arguments.title, &reason);
        if (!title) {
            Complain(err, reason);
            return 1;
        }
    }
    return Report(store.approve(*id, title, NowMilliseconds()),
                  QStringLiteral("no pending suggestion has ID %1").arg(*id), err);
}

int Reject(Store &store, const CommandArguments &arguments, QTextStream &err)
{
    const auto id = ParseId(arguments, err);
    if (!id)
        return 1;
    return Report(store.reject(*id), QStringLiteral("no pending suggestion has ID %1").arg(*id),
                  err);
}

int Remove(Store &store, const CommandArguments &arguments, QTextStream &err)
{
    const auto id = ParseId(arguments, err);
    if (!id)
        return 1;
    return Report(store.remove(*id), QStringLiteral("no listed feed has ID %1").arg(*id), err);
}

int Add(Store &store, const CommandArguments &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.positional.size() != 1) {
        Complain(err, QStringLiteral("give one address"));
        return 1;
    }
    QString reason;
    // A missing title is read as an empty one, so it meets the same refusal as a title of blanks
    // only. One that is too long comes back unset, skips that refusal and is reported further
    // down.
    const auto title = OperatorTitle(arguments.title.value_or(QString()), &reason);
    if (title && title->isEmpty()) {
        Complain(err, QStringLiteral("add needs --title"));
        return 1;
    }
    // The description is checked only after the title has passed. Otherwise it stays unset and
    // reason still holds the title's message, so the single test below reports either failure.
    const auto description =
        title ? OperatorDescription(arguments.description.value_or(QString()), &reason)
              : std::nullopt;
    if (!description) {
        Complain(err, reason);
        return 1;
    }
    const Result<QString> address = CheckFeedAddress(arguments.positional.constFirst());
    if (!address) {
        // The check speaks of the suggestion's L.
        Complain(err, QString(address.failure().cause)
                          .replace(QStringLiteral("L is"), QStringLiteral("the address is")));
        return 1;
    }
    // What is stored is the address as CheckFeedAddress returned it, not the operator's text.
    const Result<Store::Added> added = store.add(*address, *title, *description, NowMilliseconds());
    if (!added) {
        Complain(err, added.failure().cause);
        return 1;
    }
    // Here a feed that is already listed is an error with status 1, while ImportOpml merely counts
    // it.
    if (added->alreadyListed) {
        Complain(err, QStringLiteral("already listed with ID %1").arg(added->id));
        return 1;
    }
    out << added->id << '\n';
    return 0;
}
