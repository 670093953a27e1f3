// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP exchange: send the request, capture the response, parse when the server closes.

#include "core/pumpedwait.h"
#include "core/tcpclient.h"
#include "core/textops.h"
#include "retrieval/feedaddress.h"
#include "retrieval/request.h"
#include "window/form1.h"
#include "window/listbox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// An empty piece ends the capture after a wait of strictly more than this.
constexpr qint64 EmptyPieceWaitNs = 1'000'000'000;
// A header longer than this is not looked at for a redirect.
constexpr qsizetype LongestHead = 16384;
constexpr int MostRedirectsInARow = 5;

} // namespace

void Form1::SendRequest()
{
    Label3->setText(FetchTimeCaption(QTime::currentTime(), QLocale::system()));
    HideResults();
    // Only the plain space goes; tabs and other white space stay in the address.
    Text1->setText(ReplaceAll(Text1->text(), QStringLiteral(" "), QString()));
    RequestedAddress = Text1->text();
    AnswerHead.clear();
    AnswerHeadDone = false;
    Winsock1->SendData(FeedRequest(Text1->text()));
}

void Form1::CaptureChunk()
{
    QString piece;
    const qint64 bytes = Winsock1->GetData(piece);

    // The header is kept with its line breaks, which the capture drops, so that a redirect
    // can be told from its status and Location lines.
    if (!AnswerHeadDone) {
        AnswerHead += piece;
        AnswerHeadDone = AnswerHead.contains(QStringLiteral("\r\n\r\n")) ||
                         AnswerHead.contains(QStringLiteral("\n\n")) ||
                         AnswerHead.size() > LongestHead;
    }

    // The line breaks leave the piece before it is stored: a slot that pieces join must not
    // be cleaned whole again for each of them, which grows slower with every piece.
    piece = ReplaceAll(piece, QStringLiteral("\n"), QString());
    piece = ReplaceAll(piece, QStringLiteral("\r"), QString());

    // The table ends at slot 1000: later pieces join the last slot, so the joined document
    // stays whole and nothing is written outside the table.
    if (State.ChunkCount < LastSlot) {
        State.ChunkCount += 1;
        State.ChunkStore[int(State.ChunkCount)] = piece;
    } else {
        State.ChunkStore[LastSlot] += piece;
    }

    // Judged by the bytes: a piece holding only part of a character is not empty.
    if (bytes > 0)
        return;

    // An empty piece: let events run (further pieces, the server's close) for a little
    // over a second, then parse whatever stands in the capture by then.
    PumpedWaitPast(EmptyPieceWaitNs);
    ParseText();
}

void Form1::FinishFetch()
{
    Winsock1->Close();
    Command1->setEnabled(true);
    SetBusyPointer(false);
    if (FollowRedirect())
        return;
    ParseText();
}

bool Form1::FollowRedirect()
{
    const std::optional<QString> location = RedirectLocation(AnswerHead);
    AnswerHead.clear();
    if (!location)
        return false;
    const QUrl from = AbsoluteUrl(RequestedAddress);
    const QUrl to = from.resolved(QUrl(*location));
    const QString scheme = to.scheme();
    if (!to.isValid() || to.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return false;
    if (RedirectChain.size() >= MostRedirectsInARow)
        return false;
    QStringList chain = RedirectChain;
    chain << from.toString(QUrl::FullyEncoded);
    const QString target = to.toString(QUrl::FullyEncoded);
    if (chain.contains(target))
        return false;

    // The answer that moved is not parsed, and none of it may join the next document.
    EmptyChunkStore();
    State.ChunkCount = 0;
    Text1->setText(target);
    StartFetch();
    RedirectChain = chain;
    return true;
}

void Form1::ShowFetchFailure(const QString &text)
{
    List1->clear();
    HideResults();
    Label1->setText(QStringLiteral("..."));
    Label1->show();
    Text4->setPlainText(text);
    Text4->show();
}

void Form1::ConnectionFailed()
{
    // A failed connection must not leave GO disabled and the pointer busy for good, and
    // nothing it delivered may join a later document.
    const QString failure = Winsock1->FailureText();
    Winsock1->Close();
    Command1->setEnabled(true);
    SetBusyPointer(false);
    EmptyChunkStore();
    State.ChunkCount = 0;
    AnswerHead.clear();
    // A poll that fails leaves the list as it is, so a short outage does not wipe it.
    if (!PollUnderWay)
        ShowFetchFailure(failure);
}
