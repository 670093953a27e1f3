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

TestReader::TestReader(const Settings &settings, bool realNetwork)
    : session(settings, platformFor(settings, realNetwork)), window(session, tp.platform())
{}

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
