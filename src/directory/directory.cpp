// The feed directory server: its feed list and suggestions of the current feed.

#include "directory/directory.h"

#include "core/pumpedwait.h"
#include "core/tcpclient.h"
#include "window/form1.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStringEncoder>

namespace {

constexpr int DirectoryPort = 80;
// Long enough for the directory to take the request before the reader goes on.
constexpr double DirectoryWaitSeconds = 1.0;

bool isUnreserved(char16_t unit)
{
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') ||
           (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'.' || unit == u'_' ||
           unit == u'~';
}

} // namespace

QString EncodeQueryValue(const QString &value)
{
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    QStringEncoder encoder(QStringEncoder::System);
    QString encoded;
    encoded.reserve(value.size() * 3);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar unit = value.at(i);
        if (isUnreserved(unit.unicode())) {
            encoded += unit;
            continue;
        }
        // One character at a time, so a multi-byte character has every one of its bytes
        // escaped, even a byte that would read as an ASCII letter on its own.
        qsizetype length = 1;
        if (unit.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate())
            length = 2;
        const QByteArray bytes = encoder.encode(QStringView(value).mid(i, length));
        for (const char byte : bytes) {
            const auto b = static_cast<unsigned char>(byte);
            encoded += u'%';
            encoded += QLatin1Char(HexDigits[b >> 4]);
            encoded += QLatin1Char(HexDigits[b & 0x0F]);
        }
        i += length - 1;
    }
    return encoded;
}

void Form1::LoadDirectory()
{
    Command3->setText(QStringLiteral("please wait"));
    Command3->setEnabled(false);
    // The connect handler asks for whatever address stands here when the connection opens.
    Text1->setText(DirectoryRequestAddress(settings));
    Winsock1->Close();
    SetClientHost(settings.DirectoryHost);
    Winsock1->SetRemotePort(DirectoryPort);
    Winsock1->Connect();
    PumpedWait(DirectoryWaitSeconds);
    Text1->setText(DirectoryListAddress(settings));
    StartFetch();
    Command3->setText(QStringLiteral("get news list"));
    Command3->setEnabled(true);
}

void Form1::SuggestFeed()
{
    const QString userAddress = Text1->text();
    Command4->setText(QStringLiteral("sending..."));
    Command4->setEnabled(false);
    Text1->setText(QStringLiteral("http://") + settings.DirectoryHost +
                   QStringLiteral("/feedadd.php?T=") + EncodeQueryValue(State.ChannelTitle) +
                   QStringLiteral("&D=") + EncodeQueryValue(State.ChannelDescription) +
                   QStringLiteral("&L=") + EncodeQueryValue(State.ChannelAddress));
    // A fetch or poll still under way would keep the client from connecting; the fetch
    // below starts the user's feed anew anyway.
    if (!Winsock1->IsIdle())
        Winsock1->Close();
    SetClientHost(settings.DirectoryHost);
    Winsock1->SetRemotePort(DirectoryPort);
    Winsock1->Connect();
    PumpedWait(DirectoryWaitSeconds);
    platform.messageBox(this, QStringLiteral("Wirelark"),
                        QStringLiteral("Thank you for your submission!"));
    Text1->setText(userAddress);
    StartFetch();
    // The next tick of the poll timer enables the button again.
    Command4->setText(QStringLiteral("suggest current feed"));
}
