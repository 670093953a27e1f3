// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform.h"
#include "session/readerview.h"

#include <QIcon>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class DescriptionView;
class ExitSplash;
class ListBox;
class ReaderSession;

// The reader's one working window. It builds the controls, hands their events to the
// session, and shows what the session tells it.
class MainWindow : public QWidget, public ReaderView
{
    Q_OBJECT

public:
    // The session must outlive the window; the window makes itself the session's view.
    MainWindow(ReaderSession &session, const Platform &platform, QWidget *parent = nullptr);
    ~MainWindow() override;

    // What a click (or a key that moves the selection) and a double click on an entry do.
    void showSelectedItem();
    void openSelectedItem();

    // The size the user left the window at, and whether it was maximised.
    void restoreSize(const QSettings &store);
    void saveSize(QSettings &store) const;
    // The store the size goes to when the window closes; none by default.
    void rememberSizeIn(QSettings *store) { sizeStore = store; }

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
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void wireEvents();
    // The item of the selected entry; -1 when nothing is selected.
    int selectedItem() const;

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
    ExitSplash *exitSplash = nullptr;
    QSettings *sizeStore = nullptr;

    ReaderSession &session;
    Platform platform;
};
