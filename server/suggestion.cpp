// SPDX-License-Identifier: GPL-3.0-or-later
#include "suggestion.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QUrl>
#include <optional>

// Turns a raw query string into a Suggestion whose text XML can carry and whose parts fit the size
// limits. ParseSuggestion splits and decodes the query, cleans title and description with XmlSafe,
// measures them with CharacterCount and takes the stored spelling of the address from
// CheckFeedAddress. The functions share no state, and the first problem found ends the parse with
// a Refusal.
qsizetype CharacterCount(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++count;
    }
    return count;
}

QString XmlSafe(const QString &text)
{
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const char16_t c = result.at(i).unicode();
        const bool surrogate = QChar::isSurrogate(c);
        const bool paired = surrogate && QChar::isHighSurrogate(c) && i + 1 < result.size() &&
                            result.at(i + 1).isLowSurrogate();
        // Steps over the low half too, which the next round would otherwise take for a lone
        // surrogate and blank.
        if (paired) {
            ++i;
            continue;
        }
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || surrogate || c == 0xFFFE ||
            c == 0xFFFF)
            result[i] = u' ';
    }
    return result;
}

Result<QString> CheckFeedAddress(const QString &address)
{
    if (address.isEmpty())
        return Refusal(QStringLiteral("L is missing"));
    if (address.toUtf8().size() > MaxAddressBytes)
        return Refusal(QStringLiteral("L is longer than 2048 bytes"));
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return Refusal(QStringLiteral("L is not an http or https address with a host"));
    const QString stored = url.toString(QUrl::FullyEncoded);
    // Measured again because encoding can lengthen the address: a two-byte é in a path becomes the
    // six bytes %C3%A9. The encoded form is ASCII, so size() counts bytes.
    if (stored.size() > MaxAddressBytes)
        return Refusal(QStringLiteral("L is longer than 2048 bytes"));
    return stored;
}

Result<Suggestion> ParseSuggestion(std::string_view query)
{
    std::optional<QString> values[3]; // T, D, L
    const char keys[3] = {'T', 'D', 'L'};
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        // Without the npos case, end + 1 would wrap to 0 and the last pair would be parsed
        // forever.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        const size_t equals = pair.find('=');
        // Keys are one character long, which also keeps pair[0] and the offset of 2 below within
        // bounds.
        if (equals != 1)
            continue;
        int index = -1;
        for (int k = 0; k < 3; ++k) {
            if (pair[0] == keys[k])
                index = k;
        }
        // The first value of a key wins; a repeat is skipped undecoded, so bad UTF-8 in it refuses
        // nothing.
        if (index < 0 || values[index])
            continue;
        QByteArray raw(pair.data() + 2, qsizetype(pair.size() - 2));
        // Done before percent-decoding, so that %2B still yields a real plus.
        raw.replace('+', ' ');
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(QByteArray::fromPercentEncoding(raw));
        if (decoder.hasError())
            return Refusal(
                QStringLiteral("%1 is not valid UTF-8").arg(QChar::fromLatin1(keys[index])));
        values[index] = text;
    }
    Suggestion suggestion;
    // XmlSafe runs first so the spaces it puts in are collapsed or trimmed as well; the
    // description keeps its inner line breaks.
    suggestion.title = XmlSafe(values[0].value_or(QString())).simplified();
    suggestion.description = XmlSafe(values[1].value_or(QString())).trimmed();
    if (CharacterCount(suggestion.title) > MaxTitleCharacters)
        return Refusal(QStringLiteral("T is longer than 200 characters"));
    if (CharacterCount(suggestion.description) > MaxDescriptionCharacters)
        return Refusal(QStringLiteral("D is longer than 2000 characters"));
    const Result<QString> address = CheckFeedAddress(values[2].value_or(QString()));
    if (!address)
        return address.failure();
    suggestion.address = *address;
    return suggestion;
}
