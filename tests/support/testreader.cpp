// SPDX-License-Identifier: GPL-3.0-or-later
#include "testreader.h"
#include "window/descriptionview.h"

#include "window/listbox.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TestReader::WorkDir::WorkDir() : previous(QDir::currentPath())
{
    ready = dir.isValid() && QDir::setCurrent(dir.path());
}

TestReader::WorkDir::~WorkDir()
{
    QDir::setCurrent(previous);
}

// Members are built in the order of their declaration: platformFor fills tp before the session
// takes it, and openedFollowing runs once following exists but before the window does.
TestReader::TestReader(const Settings &settings, bool realNetwork,
                       const std::function<void(const QString &)> &seed)
    : session(settings, platformFor(settings, realNetwork)), following(settings, tp.platform()),
      window(session, openedFollowing(seed), tp.platform())
{}

QString TestReader::storePath() const
{
    return storeDir.filePath(QStringLiteral("followed.sqlite"));
}

Following &TestReader::openedFollowing(const std::function<void(const QString &)> &seed)
{
    if (seed && storeDir.isValid())
        seed(storePath());
    storeOpened = storeDir.isValid() && following.open(storePath()).ok();
    return following;
}

Platform TestReader::platformFor(const Settings &settings, bool realNetwork)
{
    tp.realNetwork = realNetwork;
    tp.timeouts = {settings.openTimeoutMs, settings.idleTimeoutMs};
    tp.caFile = settings.testCaFile;
    return tp.platform();
}

void TestReader::fetch(const QString &address)
{
    Ui(window).addressBox->setText(address);
    session.fetch();
}

bool TestReader::finished() const
{
    return Ui(window).goButton->isEnabled() && !QGuiApplication::overrideCursor();
}

void TestReader::hideResults()
{
    const WindowControls ui = Ui(window);
    ui.titleLabel->hide();
    ui.visitButton->hide();
    ui.itemList->hide();
    ui.descriptionBox->hide();
}

void TestReader::parse(const QStringList &pieces)
{
    if (!tp.fake() || !tp.fake()->open) {
        QString address = session.address();
        if (!FeedAddress::read(address).hasHost())
            address = QStringLiteral("http://news.example/feed.xml");
        fetch(address);
    }
    tp.fake()->answer(Feeds::answer(pieces.join(QString())));
}
