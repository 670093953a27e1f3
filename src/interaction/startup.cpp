// SPDX-License-Identifier: GPL-3.0-or-later
// Startup and the GO operation: bring back the saved address and start a fetch.

#include "core/tcpclient.h"
#include "retrieval/feedaddress.h"
#include "window/form1.h"
#include "window/listbox.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Kept in the working directory, one line: the address of the last fetch.
const QString SavedAddressFile = QStringLiteral("RADirizur.ini");
constexpr qsizetype ShortestSavedAddress = 10;

// Creates the file when it is missing and leaves an existing one as it is.
void touchSavedAddress()
{
    QFile file(SavedAddressFile);
    if (file.open(QIODevice::Append))
        file.close();
}

// The first line without its line break; empty when the file is empty or unreadable.
QString readSavedAddress()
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

// Written beside the old file and renamed over it, so a crash or a full disk leaves the old
// line or the new one, never an empty file. Where the folder takes no new file but the file
// itself is writable, it is written in place as before. A failed write leaves the fetch going.
void writeSavedAddress(const QString &address)
{
    QSaveFile file(SavedAddressFile);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringEncoder(QStringEncoder::System).encode(address + QStringLiteral("\r\n")));
    file.commit();
}

} // namespace

void Form1::StartUp()
{
    State.ChunkCount = 0;
    HideResults();
    touchSavedAddress();
    const QString line = readSavedAddress();
    Text1->setText(line);
    if (line.size() < ShortestSavedAddress)
        Text1->setText(DirectoryListAddress(settings));
    StartFetch();
}

void Form1::StartFetch()
{
    State.PollTicks = 0;
    Command1->setEnabled(false);
    SetBusyPointer(true);
    State.FeedBuffer.clear();
    EmptyChunkStore();
    writeSavedAddress(Text1->text());
    RedirectChain.clear();

    if (!HasPath(Text1->text())) {
        // Without a path the address is completed, not fetched: GO fetches it next time.
        Text1->setText(Text1->text() + QStringLiteral("/feed.xml"));
        Command1->setEnabled(true);
        SetBusyPointer(false);
        return;
    }
    Winsock1->Close();
    if (!EndpointOf(Text1->text()).supported) {
        PollUnderWay = false;
        Command1->setEnabled(true);
        SetBusyPointer(false);
        ShowFetchFailure(QStringLiteral("Cannot fetch %1: only http and https addresses are read")
                             .arg(Text1->text()));
        return;
    }
    ConnectClient(Text1->text());
}
