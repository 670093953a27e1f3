// SPDX-License-Identifier: GPL-3.0-or-later
#include "testreader.h"

#include <QDir>
#include <QGuiApplication>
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
    : form(state, settings, platformFor(settings, realNetwork))
{}

Platform TestReader::platformFor(const Settings &settings, bool realNetwork)
{
    tp.realNetwork = realNetwork;
    tp.timeouts = {settings.OpenTimeoutMs, settings.IdleTimeoutMs};
    tp.caFile = settings.TestCaFile;
    return tp.platform();
}

void TestReader::fetch(const QString &address)
{
    Ui(form).Text1->setText(address);
    form.StartFetch();
}

bool TestReader::finished() const
{
    return Ui(form).Command1->isEnabled() && !QGuiApplication::overrideCursor();
}
