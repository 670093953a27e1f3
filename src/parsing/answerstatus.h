// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>
#include <optional>

// The status line of an HTTP answer ("HTTP/1.1 404 Not Found").
struct AnswerStatus
{
    int code = 0;
    QString reason;

    bool success() const { return code >= 200 && code < 300; }
};

// The status of the answer whose text begins with its header; nothing when it does not
// begin with a status line.
std::optional<AnswerStatus> StatusOf(QStringView answer);

// Where the body of the answer begins, after the blank line that ends its header; the
// answer's length when the header never ends.
qsizetype BodyStart(QStringView answer);

// One line that says what happened, in words: "example.org answered 404 Not Found for
// /feed.xml".
QString FailureHeadline(const QUrl &address, const AnswerStatus &status);
