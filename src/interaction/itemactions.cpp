// SPDX-License-Identifier: GPL-3.0-or-later
// What the user does with the list entries and the channel.

#include "window/form1.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

void Form1::ShowItemDescription()
{
    // A click acknowledges a new-item alert and starts the poll count afresh.
    ShowNormalIcon();
    if (!Timer1->isActive())
        Timer1->start();
    State.PollTicks = 0;

    const QString description = State.items.value(SelectedItem()).description;
    if (!description.isEmpty())
        Text4->setPlainText(description);
}

void Form1::OpenItem()
{
    const FeedItem item = State.items.value(SelectedItem());
    // An entry of the directory's list names another feed: load it instead of browsing it.
    if (item.title.startsWith(u'+')) {
        Text1->setText(item.link);
        StartFetch();
        return;
    }
    const QString &link = item.link;
    if (!link.isEmpty())
        StartBrowser(link);
}

void Form1::VisitChannel()
{
    StartBrowser(Text2->text());
}

namespace {

// xdg-open hands a link to whatever program claims its scheme, so a feed linking file:, smb:
// or a custom scheme could open local files or start other programs. Only web links go; a
// link without a scheme would be read as a file name, and one beginning with "-" as an
// option of the browser.
bool IsWebLink(const QString &link)
{
    const qsizetype colon = link.indexOf(u':');
    const QStringView scheme = QStringView(link).first(colon < 0 ? 0 : colon);
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 ||
           scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

} // namespace

void Form1::StartBrowser(const QString &link)
{
    if (link.isEmpty()) {
        platform.startProgram(settings.Browser, {});
        return;
    }
    if (!IsWebLink(link)) {
        Text4->setPlainText(QStringLiteral("This link was not opened: only http and https links "
                                           "are handed to the browser.\n\n") +
                            link);
        Text4->setVisible(true);
        return;
    }
    platform.startProgram(settings.Browser, {link});
}
