// What the user does with the list entries and the channel.

#include "window/form1.h"

void Form1::ShowItemDescription() {}

void Form1::OpenItem() {}

void Form1::VisitChannel() {}

void Form1::StartBrowser(const QString &link)
{
    Q_UNUSED(link);
}
