// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform.h"
#include "window/readerstate.h"
#include "core/settings.h"

#include <QIcon>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class Form2;
struct FeedParse;
class ListBox;
class TcpClient;

// The reader's one working window. It owns every control and receives all their events;
// each group of handlers lives in the source file of its own area (startup and fetch,
// the HTTP exchange, the parser, the list actions, polling, the directory, the exit).
class Form1 : public QWidget
{
    Q_OBJECT

public:
    Form1(ReaderState &state, const Settings &settings, const Platform &platform,
          QWidget *parent = nullptr);
    ~Form1() override;

    // Startup and fetch start
    void StartUp();
    void StartFetch();

    // HTTP exchange
    void SendRequest();
    void CaptureChunk();
    void FinishFetch();
    void ConnectionFailed();

    // Feed parsing
    void ParseText();

    // List and channel actions
    void ShowItemDescription();
    void OpenItem();
    void VisitChannel();

    // Polling
    void PollTick();

    // Feed directory
    void LoadDirectory();
    void SuggestFeed();

    // Exit
    void ShutDown();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void wireEvents();

    // The busy pointer is a state, set or cleared, never stacked.
    void SetBusyPointer(bool busy);
    void ShowNormalIcon();
    void ShowAlertIcon();
    // Tells the desktop of the alert: where a window icon goes unseen, this still reaches
    // the user.
    void NotifyChangedTitles(const FeedParse &parse);
    // Each entry carries the index of its own item, so an item without a title before it
    // does not shift what the entry shows.
    void AddListEntry(const QString &text, int item);
    // The item index of the selected entry; -1 when nothing is selected.
    int SelectedItem() const;
    void StartBrowser(const QString &link);
    // Every path that aims the client at a host goes through here, so a poll knows whether
    // there is a host to go to at all.
    void SetClientHost(const QString &host);
    // Aims the client at the scheme, host and port of an address and starts connecting, for
    // a fetch the user started; the caller closes first.
    void ConnectClient(const QString &address);
    // Hides what a parse shows: the list, the description, the title and "visit".
    void HideResults();
    // Empties every slot of the capture.
    void EmptyChunkStore();
    // Shows why a fetch failed where an answer that is no feed is shown.
    void ShowFetchFailure(const QString &text);
    // Fetches the address an answer moved to, as GO would; false when the answer is to be
    // parsed instead (no redirect, too many in a row, a loop, another scheme).
    bool FollowRedirect();

    static constexpr int PollInterval = 60000;

    // Controls, named as the window's design names them.
    QLabel *Label1 = nullptr;
    QPushButton *Command2 = nullptr;
    ListBox *List1 = nullptr;
    QPlainTextEdit *Text4 = nullptr;
    QFrame *Line1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Text1 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command3 = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *Command4 = nullptr;
    QLineEdit *Text2 = nullptr; // never shown: holds the channel link
    QIcon Picture1;             // normal icon
    QIcon Picture2;             // alert icon
    QTimer *Timer1 = nullptr;
    TcpClient *Winsock1 = nullptr;
    Form2 *Splash = nullptr;

    ReaderState &State;
    Settings settings;
    Platform platform;
    bool ClientHostSet = false;
    // A poll's failure changes nothing on screen; a fetch the user started says why.
    bool PollUnderWay = false;
    // The address of the request under way, spaces removed, and the start of its answer up
    // to the end of its header, line breaks kept.
    QString RequestedAddress;
    QString AnswerHead;
    bool AnswerHeadDone = false;
    // The addresses that redirected to the one under way, in order.
    QStringList RedirectChain;
};
