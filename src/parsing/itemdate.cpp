// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/itemdate.h"

#include <QStringList>
#include <QTimeZone>
#include <array>
#include <optional>

namespace {

std::optional<int> MonthNumber(QStringView name)
{
    static constexpr std::array<const char16_t *, 12> Months = {
        u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
        u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};
    if (name.size() < 3)
        return std::nullopt;
    for (int i = 0; i < 12; ++i) {
        if (name.first(3).compare(QStringView(Months[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return std::nullopt;
}

// Seconds east of UTC for a zone as RFC 822 writes it; nullopt when it is no zone.
std::optional<int> ZoneOffset(QStringView zone)
{
    if (zone.size() == 5 && (zone[0] == u'+' || zone[0] == u'-')) {
        bool ok = false;
        const int hhmm = zone.sliced(1).toInt(&ok);
        if (!ok || hhmm % 100 >= 60)
            return std::nullopt;
        const int seconds = (hhmm / 100) * 3600 + (hhmm % 100) * 60;
        return zone[0] == u'-' ? -seconds : seconds;
    }
    struct Named
    {
        const char16_t *name;
        int hours;
    };
    static constexpr std::array<Named, 11> Names = {{{u"GMT", 0},
                                                     {u"UT", 0},
                                                     {u"UTC", 0},
                                                     {u"EST", -5},
                                                     {u"EDT", -4},
                                                     {u"CST", -6},
                                                     {u"CDT", -5},
                                                     {u"MST", -7},
                                                     {u"MDT", -6},
                                                     {u"PST", -8},
                                                     {u"PDT", -7}}};
    for (const Named &named : Names) {
        if (zone.compare(QStringView(named.name), Qt::CaseInsensitive) == 0)
            return named.hours * 3600;
    }
    // RFC 822 gave the military letters the wrong signs, so RFC 2822 reads every one but Z
    // as an unknown zone; UTC is the nearest honest reading.
    if (zone.size() == 1 && zone[0].isLetter() && zone[0].toUpper() != u'J')
        return 0;
    return std::nullopt;
}

QDateTime ParseRfc822(QStringView text)
{
    // Commas only ever follow the weekday; a feed may leave out the space after it.
    QString spaced = text.toString();
    spaced.replace(u',', u' ');
    QStringList parts = spaced.split(u' ', Qt::SkipEmptyParts);
    // The weekday is not checked against the date: feeds get it wrong, and the date wins.
    if (!parts.isEmpty() && !parts.constFirst().front().isDigit())
        parts.removeFirst();
    if (parts.size() < 4)
        return {};

    bool ok = false;
    const int day = parts[0].toInt(&ok);
    if (!ok)
        return {};
    const std::optional<int> month = MonthNumber(parts[1]);
    if (!month)
        return {};
    int year = parts[2].toInt(&ok);
    if (!ok || parts[2].size() == 1 || parts[2].size() == 3)
        return {};
    // Two-digit years as RFC 2822 reads them.
    if (parts[2].size() == 2)
        year += year < 50 ? 2000 : 1900;

    const QStringList clock = parts[3].split(u':');
    if (clock.size() < 2 || clock.size() > 3)
        return {};
    std::array<int, 3> hms = {0, 0, 0};
    for (qsizetype i = 0; i < clock.size(); ++i) {
        hms[i] = clock[i].toInt(&ok);
        if (!ok || clock[i].size() > 2)
            return {};
    }
    const QDate date(year, *month, day);
    const QTime time(hms[0], hms[1], hms[2]);
    if (!date.isValid() || !time.isValid())
        return {};

    // No zone at all is read as UTC, as RFC 2822 reads an unknown one.
    int offset = 0;
    if (parts.size() > 4) {
        const std::optional<int> zone = ZoneOffset(parts[4]);
        if (!zone)
            return {};
        offset = *zone;
    }
    if (parts.size() > 6)
        return {};
    if (parts.size() == 6 && !(parts[5].startsWith(u'(') && parts[5].endsWith(u')')))
        return {}; // only a comment such as "(EST)" may follow the zone
    return QDateTime(date, time, QTimeZone(offset)).toUTC();
}

} // namespace

QDateTime ParseItemDate(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (QDateTime rfc = ParseRfc822(trimmed); rfc.isValid())
        return rfc;
    // ISO 8601 as Qt reads it; a date alone is taken as the start of that day in UTC.
    QDateTime iso = QDateTime::fromString(trimmed.toString(), Qt::ISODateWithMs);
    if (!iso.isValid())
        return {};
    if (iso.timeSpec() == Qt::LocalTime)
        iso.setTimeZone(QTimeZone::utc());
    return iso.toUTC();
}
