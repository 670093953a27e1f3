// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A value ready to stand in the query of an address: ASCII letters and digits and "-", ".",
// "_", "~" as they are; every other character as "%" and two upper-case hex digits for each
// of its bytes in the locale's encoding, the one the request goes out in (a space is "%20").
QString EncodeQueryValue(const QString &value);
