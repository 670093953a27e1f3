// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QTime;
struct FeedItem;
struct FeedParse;

// What the session asks of whatever shows the reader: the window, or a test's stand-in.
// Every call only shows; none of them starts a fetch or changes the session.
class ReaderView
{
public:
    enum class Icon
    {
        Normal,
        Alert,
    };

    virtual ~ReaderView() = default;

    // What the user typed in the address box; asked for only when GO is pressed.
    virtual QString address() const = 0;
    virtual void showAddress(const QString &address) = 0;
    virtual void setGoEnabled(bool enabled) = 0;
    // The busy pointer is a state, set or cleared, never stacked.
    virtual void setBusy(bool busy) = 0;
    // A connection opened at time and its request goes out.
    virtual void showFetchStart(const QTime &time) = 0;
    // Hides what a parse shows: the list, the description, the title and "visit".
    virtual void hideResults() = 0;
    // Shows a parse: the list afresh, the channel's title and link, the text that is no item.
    virtual void showParse(const FeedParse &parse) = 0;
    // Why a fetch failed, in one line, where an answer that is no feed is shown; page is the
    // body of the server's answer, shown as text below it.
    virtual void showFailure(const QString &text, const QString &page = {}) = 0;
    // A line about the parse just shown (a feed cut short), in the description box.
    virtual void showNotice(const QString &text) = 0;
    // Puts text in the description box, and shows the box when reveal is set.
    virtual void showDescription(const QString &text, bool reveal) = 0;
    // Shows an item in the description box: its whole title, date, description and link.
    virtual void showItem(const FeedItem &item) = 0;
    virtual void showIcon(Icon icon) = 0;
    // Brings the window back from behind others or from the task bar.
    virtual void raiseWindow() = 0;
    // The directory button while its list is asked for, and after.
    virtual void showDirectoryWait(bool waiting) = 0;
    // The suggest button while a suggestion goes out (disabled), and its caption after; the
    // poll enables it again.
    virtual void showSuggestSending(bool sending) = 0;
    virtual void enableSuggest() = 0;
    // A modal message; returns when the user closes it.
    virtual void showMessage(const QString &text) = 0;
    // Puts the exit splash in the window's place while the reader ends.
    virtual void showExitSplash() = 0;

protected:
    ReaderView() = default;
    ReaderView(const ReaderView &) = default;
    ReaderView &operator=(const ReaderView &) = default;
};
