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

    const QString &description = State.ItemDescriptions[SelectedSlot()];
    if (!description.isEmpty())
        Text4->setPlainText(description);
}

void Form1::OpenItem()
{
    const int slot = SelectedSlot();
    // An entry of the directory's list names another feed: load it instead of browsing it.
    if (State.ItemTitles[slot].startsWith(u'+')) {
        Text1->setText(State.ItemLinks[slot]);
        StartFetch();
        return;
    }
    const QString &link = State.ItemLinks[slot];
    if (!link.isEmpty())
        StartBrowser(link);
}

void Form1::VisitChannel()
{
    StartBrowser(Text2->text());
}

void Form1::StartBrowser(const QString &link)
{
    if (link.isEmpty()) {
        platform.startProgram(settings.Browser, {});
        return;
    }
    // The browser would read such a link as one of its own options.
    if (link.startsWith(u'-'))
        return;
    platform.startProgram(settings.Browser, {link});
}
