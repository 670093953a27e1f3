// SPDX-License-Identifier: GPL-3.0-or-later
#include "testreader.h"

#include "window/listbox.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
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

void TestReader::hideResults()
{
    const Form1Controls ui = Ui(form);
    ui.Label1->hide();
    ui.Command2->hide();
    ui.List1->hide();
    ui.Text4->hide();
}
