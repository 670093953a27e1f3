#pragma once

#include <QString>

QString GetBetween(const QString &text, const QString &openTag, const QString &closeTag);
