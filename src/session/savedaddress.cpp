// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/savedaddress.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QString SavedAddressFile = QStringLiteral("RADirizur.ini");

} // namespace

void TouchSavedAddress()
{
    QFile file(SavedAddressFile);
    if (file.open(QIODevice::Append))
        file.close();
}

QString ReadSavedAddress()
{
    QFile file(SavedAddressFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray line = file.readLine();
    const qsizetype end = line.indexOf('\r');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith('\n'))
        line.chop(1);
    return QStringDecoder(QStringDecoder::System).decode(line);
}

void WriteSavedAddress(const QString &address)
{
    QSaveFile file(SavedAddressFile);
    // Where the folder takes no new file but the file itself is writable, it is written in
    // place as before.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringEncoder(QStringEncoder::System).encode(address + QStringLiteral("\r\n")));
    file.commit();
}
