// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform.h"
#include "session/following.h"
#include "session/readerview.h"

#include <QIcon>
#include <QList>
#include <QWidget>
#include <functional>
#include <utility>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class DescriptionView;
class ExitSplash;
class FeedsPane;
class ListBox;
class ReaderSession;

// The reader's one working window. It builds the controls, hands their events to the
// session, and shows what the session tells it.
class MainWindow : public QWidget, public ReaderView
{
    Q_OBJECT

public:
    // The session and the followed feeds must outlive the window; the window makes itself
    // the session's view.
    MainWindow(ReaderSession &session, Following &following, const Platform &platform,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    // What a click (or a key that moves the selection) and a double click on an entry do.
    void showSelectedItem();
    void openSelectedItem();

    // The size the user left the window at, and whether it was maximised.
    void restoreSize(const QSettings &store);
    void saveSize(QSettings &store) const;
    // The store the size goes to when the window closes; none by default.
    void rememberSizeIn(QSettings *store) { sizeStore = store; }

    // The followed feeds.
    // Follows the feed shown, or leaves it when it is followed: the Follow button, Ctrl+D.
    void toggleFollow();
    // Shows a followed feed's kept items at once, newest first; 0 goes back to the session's.
    void showFollowedFeed(qint64 feed);
    // N: the next unread item across the followed feeds, shown and marked read.
    void showNextUnread();
    // Space: the description box a page further, and at its end the next unread item.
    void pageOrNextUnread();
    // Import and export ask for a file through this; an empty answer is a cancel. The file
    // dialogs by default.
    enum class FileChoice
    {
        Import,
        Export,
    };
    void setFileChooser(std::function<QString(FileChoice)> chooser)
    {
        chooseFile = std::move(chooser);
    }
    void importFeeds();
    void exportFeeds();

    // ReaderView
    QString address() const override;
    void showAddress(const QString &address) override;
    void setGoEnabled(bool enabled) override;
    void setBusy(bool busy) override;
    void showFetchStart(const QTime &time) override;
    void hideResults() override;
    void showParse(const FeedParse &parse) override;
    void showFailure(const QString &text, const QString &page = {}) override;
    void showNotice(const QString &text) override;
    void showDescription(const QString &text, bool reveal) override;
    void showItem(const FeedItem &item) override;
    void showIcon(Icon icon) override;
    void raiseWindow() override;
    void showDirectoryWait(bool waiting) override;
    void showSuggestSending(bool sending) override;
    void enableSuggest() override;
    void showMessage(const QString &text) override;
    void showExitSplash() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void wireEvents();
    // The item of the selected entry; -1 when nothing is selected.
    int selectedItem() const;
    // Places every control for the window's size, the pane's column first when it shows.
    void layoutControls();
    // The pane shows while anything is followed; the window grows by its width, so the
    // controls beside it keep their places and sizes. feed: the one feed whose row changed,
    // or 0 for any.
    void showFeedsChanged(qint64 feed = 0);
    void setPaneShown(bool shown);
    int paneWidth() const;
    void showFeedTitle();
    // The followed feed's items afresh, the selected one kept selected.
    void listStoredItems();
    // Shows the kept item of that entry and marks it read.
    void readStoredEntry(int row);
    // The address of the feed shown: the followed one picked, or the session's channel.
    QString shownFeedAddress() const;
    // Follows the address, or leaves it when it is followed; says why when the store cannot.
    // The feed's id when it was followed, else 0.
    qint64 switchFollowing(const QString &address, const QString &title, const QString &siteLink);
    void showEntryMenu(const QPoint &at);
    void showPaneMenu(const QPoint &at);
    // The followed feed's state in words in the description box, while no item is read.
    void showFeedNote();
    void showFollowState();
    // What the session's own fetch shows goes over the followed feed only when the user
    // asked for it (GO, the directory's list or entry).
    void leaveFollowedFeed();
    // The keys of reading, where no text is typed.
    bool readingKey(const QKeyEvent *event);

    QLabel *titleLabel = nullptr;
    QPushButton *visitButton = nullptr;
    ListBox *itemList = nullptr;
    DescriptionView *descriptionBox = nullptr;
    QFrame *separator = nullptr;
    QLabel *addressCaption = nullptr;
    QLineEdit *addressBox = nullptr;
    QPushButton *goButton = nullptr;
    QPushButton *directoryButton = nullptr;
    QLabel *timeLabel = nullptr;
    QPushButton *suggestButton = nullptr;
    QIcon normalIcon;
    QIcon alertIcon;
    QPushButton *followButton = nullptr;
    FeedsPane *feedsPane = nullptr;
    QPushButton *feedsButton = nullptr;
    ExitSplash *exitSplash = nullptr;
    QSettings *sizeStore = nullptr;
    std::function<QString(FileChoice)> chooseFile;

    // Whether a followed feed is shown rather than what the session fetched; its id (0 once
    // it is left), address and kept items.
    bool followedShown = false;
    qint64 shownFeed = 0;
    QString shownAddress;
    QList<ItemRow> storedItems;
    bool paneShown = false;
    // How far the window moved left when the pane appeared, to keep its controls in place on
    // the screen.
    int shiftedLeft = 0;
    QString lastProblem;

    ReaderSession &session;
    Following &following;
    Platform platform;
};
