// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/directoryclient.h"

#include "core/settings.h"

#include <QStringEncoder>

QString EncodeQueryValue(const QString &value)
{
    // Qt's locale encoding on Linux is UTF-8, where every byte of a multi-byte character is
    // at least 0x80: none of them can pass as an unreserved ASCII character.
    QStringEncoder encoder(QStringEncoder::System);
    const QByteArray bytes = encoder.encode(value);
    return QString::fromLatin1(bytes.toPercentEncoding());
}

QString SuggestionAddress(const Settings &settings, const QString &title,
                          const QString &description, const QString &address)
{
    return QStringLiteral("http://") + settings.directoryHost + QStringLiteral("/feedadd.php?T=") +
           EncodeQueryValue(title) + QStringLiteral("&D=") + EncodeQueryValue(description) +
           QStringLiteral("&L=") + EncodeQueryValue(address);
}
