// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/request.h"

#include <QStringEncoder>

// Builds the head of a feed's GET request as bytes: request line, fixed headers, validators if
// there are any, then the blank line.
QString UserAgent()
{
    return QStringLiteral("Wirelark/") + QStringLiteral(WIRELARK_VERSION) + QStringLiteral(" (+") +
           QLatin1String(ProjectAddress) + u')';
}

QByteArray FeedRequest(const FeedAddress &address, const Validators &validators, RequestForm form)
{
    // A proxy that forwards plain HTTP needs the whole address to know the host.
    const QString &target = form == RequestForm::Origin ? address.target() : address.absolute();
    // The address goes out as typed, in the locale's encoding.
    QStringEncoder encoder(QStringEncoder::System);
    QByteArray request =
        "GET " + encoder.encode(target) +
        " HTTP/1.1\r\nAccept: */*\r\nAccept: text/html\r\nHost: " + address.hostField().toLatin1() +
        "\r\nUser-Agent: " + UserAgent().toLatin1() +
        "\r\nAccept-Encoding: gzip\r\nConnection: close\r\n";
    // Without validators the request is unconditional, so no 304 should come back.
    if (!validators.etag.isEmpty())
        request += "If-None-Match: " + validators.etag + "\r\n";
    if (!validators.lastModified.isEmpty())
        request += "If-Modified-Since: " + validators.lastModified + "\r\n";
    // This second CRLF ends the head; without it the server would wait for more headers.
    return request + "\r\n";
}
