// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "retrieval/answer.h"
#include "retrieval/feedaddress.h"

#include <QByteArray>
#include <QString>

// Where the reader is described, in its User-Agent line.
inline constexpr char ProjectAddress[] = "https://corvanel.example/wirelark";

// The User-Agent value: "Wirelark/<version> (+<project address>)".
QString UserAgent();

// How the request line names what it asks for: the path alone to the server itself, the
// whole address to a proxy that forwards it.
enum class RequestForm
{
    Origin,
    Absolute,
};

// The one request the reader sends: HTTP/1.1 with one request per connection, the two
// Accept lines, Host, User-Agent, Accept-Encoding: gzip, and the validators when there are
// any.
QByteArray FeedRequest(const FeedAddress &address, const Validators &validators = {},
                       RequestForm form = RequestForm::Origin);
