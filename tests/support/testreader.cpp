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
    : form(state, settings, platformFor(realNetwork))
{}

Platform TestReader::platformFor(bool realNetwork)
{
    tp.realNetwork = realNetwork;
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
