// SPDX-License-Identifier: GPL-3.0-or-later
// The parse of a finished capture, shown in the window.

#include "parsing/feedparser.h"
#include "window/form1.h"
#include "window/listbox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

void Form1::ParseText()
{
    // ChunkCount is a whole number that the capture keeps within the table.
    int pieces = 0;
    if (State.ChunkCount >= 1)
        pieces = State.ChunkCount >= LastSlot ? LastSlot : static_cast<int>(State.ChunkCount);

    qsizetype joinedSize = State.FeedBuffer.size();
    for (int i = 1; i <= pieces; ++i)
        joinedSize += State.ChunkStore[i].size();
    State.FeedBuffer.reserve(joinedSize);
    for (int i = 1; i <= pieces; ++i)
        State.FeedBuffer += State.ChunkStore[i];

    const FeedParse parse =
        ParseFeed(State.FeedBuffer, State, Text1->text(), Command4->isEnabled());

    // The parse dispatches no events, so the order in which the controls are written here
    // cannot be seen.
    List1->clear();
    for (const FeedParse::Entry &entry : parse.entries)
        AddListEntry(entry.text, entry.slot);
    Label1->setText(parse.label1Caption);
    if (parse.showLabel1)
        Label1->setVisible(true);
    if (parse.channelLink) {
        Text2->setText(*parse.channelLink);
        Command2->setVisible(true);
    }
    if (parse.text4)
        Text4->setPlainText(*parse.text4);
    if (parse.showList1)
        List1->setVisible(true);
    if (parse.showText4)
        Text4->setVisible(true);

    switch (parse.icon) {
    case FeedParse::Icon::Alert:
        Timer1->stop();
        ShowAlertIcon();
        platform.beep();
        NotifyChangedTitles(parse);
        break;
    case FeedParse::Icon::Normal:
        ShowNormalIcon();
        break;
    case FeedParse::Icon::Unchanged:
        break;
    }

    State.FeedBuffer = QString();
    State.ChunkCount = 0;
}

void Form1::NotifyChangedTitles(const FeedParse &parse)
{
    if (!platform.notify)
        return;
    constexpr qsizetype MostTitles = 5;
    QStringList titles;
    for (const FeedParse::Entry &entry : parse.entries) {
        if (entry.changed && titles.size() < MostTitles)
            titles << State.ItemTitles[entry.slot];
    }
    // Picking the notice brings the window back from behind others or from the task bar.
    const QPointer<Form1> window(this);
    platform.notify(State.ChannelTitle, titles, [window] {
        if (!window)
            return;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    });
}
