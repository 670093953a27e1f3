// SPDX-License-Identifier: GPL-3.0-or-later
// The parse of a finished capture, shown in the window.

#include "parsing/feedparser.h"
#include "window/descriptionview.h"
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

    const FeedParse parse = ParseFeed(State.FeedBuffer, State.kept);
    State.kept = parse.memory;
    if (parse.channelTitle)
        State.ChannelAddress = Text1->text();
    if (parse.channelDescription)
        State.ChannelDescription = *parse.channelDescription;
    if (parse.shape == FeedParse::Shape::Channel)
        State.items = parse.items;

    // An answer that is no feed is shown only while a suggestion may be sent.
    const bool noFeed = parse.shape == FeedParse::Shape::NoFeed;
    const bool showOtherText = noFeed && Command4->isEnabled();

    // The parse dispatches no events, so the order in which the controls are written here
    // cannot be seen. The list is always cleared first, and the title's caption always
    // written; a parse only ever shows controls, it never hides one.
    List1->clear();
    // The list shows a title's words, and an item without one by the start of its text.
    for (const FeedParse::Entry &entry : parse.entries) {
        const FeedItem &item = parse.items[entry.item];
        const QStringView mark = QStringView(entry.text).chopped(item.title.size());
        AddListEntry(mark.toString() + ShownLabel(item), int(entry.item));
    }
    Label1->setText(noFeed              ? QStringLiteral("...")
                    : parse.channelTitle ? *parse.channelTitle + QStringLiteral("\r\n")
                                         : QString());
    if (parse.channelTitle || showOtherText)
        Label1->setVisible(true);
    if (parse.channelLink) {
        Text2->setText(*parse.channelLink);
        Command2->setVisible(true);
    }
    if (parse.otherText)
        Text4->setPlainText(*parse.otherText);
    if (!parse.entries.isEmpty())
        List1->setVisible(true);
    if (!parse.entries.isEmpty() || showOtherText)
        Text4->setVisible(true);

    if (parse.shape == FeedParse::Shape::Channel) {
        if (parse.alert) {
            Timer1->stop();
            ShowAlertIcon();
            platform.beep();
            NotifyChangedTitles(parse);
        } else {
            ShowNormalIcon();
        }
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
            titles << ShownLabel(parse.items[entry.item]);
    }
    // Picking the notice brings the window back from behind others or from the task bar.
    const QPointer<Form1> window(this);
    platform.notify(State.kept.channelTitle, titles, [window] {
        if (!window)
            return;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    });
}
