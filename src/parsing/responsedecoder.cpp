// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/responsedecoder.h"

#include "core/textops.h"

#include <QTextCodec>
#include <algorithm>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

// How far the header block and the XML declaration are waited for; a response without
// them within these bounds is decoded as far as it has told.
constexpr qsizetype HeaderLimit = qsizetype(64) * 1024;
constexpr qsizetype DeclarationLimit = 1024;

constexpr int MibUsAscii = 3;
constexpr int MibLatin1 = 4;
constexpr int MibWindows1252 = 2252;
constexpr int MibUtf8 = 106;
// UTF-16 and UTF-32 in their forms; a label read from ASCII bytes cannot be one of them.
bool isWideMib(int mib)
{
    return mib == 1013 || mib == 1014 || mib == 1015 || (mib >= 1017 && mib <= 1019);
}

bool startsWithNoCase(QByteArrayView text, QByteArrayView prefix)
{
    return text.size() >= prefix.size() &&
           QByteArrayView(text.first(prefix.size())).compare(prefix, Qt::CaseInsensitive) == 0;
}

QByteArrayView trimmed(QByteArrayView text)
{
    return text.trimmed();
}

// The value of parameter (with its "=") in text, quotes removed.
std::optional<QByteArray> parameter(QByteArrayView text, QByteArrayView name)
{
    const qsizetype at = text.toByteArray().toLower().indexOf(name);
    if (at < 0)
        return std::nullopt;
    QByteArrayView value = text.sliced(at + name.size());
    qsizetype end = 0;
    if (!value.isEmpty() && (value[0] == '"' || value[0] == '\'')) {
        const char quote = value[0];
        value = value.sliced(1);
        end = value.indexOf(quote);
        if (end < 0)
            return std::nullopt;
    } else {
        while (end < value.size() && value[end] != ';' && value[end] != ' ' && value[end] != '\t' &&
               value[end] != '\r' && value[end] != '\n')
            ++end;
    }
    return trimmed(value.first(end)).toByteArray();
}

std::optional<QByteArray> headerCharset(QByteArrayView header)
{
    while (!header.isEmpty()) {
        qsizetype end = header.indexOf('\n');
        if (end < 0)
            end = header.size();
        const QByteArrayView line = header.first(end);
        header = header.sliced(std::min(end + 1, header.size()));
        if (startsWithNoCase(line, "content-type:"))
            return parameter(line.sliced(13), "charset=");
    }
    return std::nullopt;
}

std::optional<QByteArray> declaredEncoding(QByteArrayView declaration)
{
    // Only the declaration itself: encoding=, with optional white space around "=".
    QByteArray compact;
    for (char c : declaration) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact += c;
    }
    return parameter(compact, "encoding=");
}

// How many bytes at the end of bytes begin a UTF-8 sequence that the next piece may finish.
qsizetype unfinishedUtf8Tail(QByteArrayView bytes)
{
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = uchar(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: its lead stands further back
        const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}


// Hands the whole pages within bytes[from, to) back to the system, when bytes is held
// nowhere else (false when it is): they read as zeros after. Hand-written because Qt frees an
// array only whole, and the peak of a large answer's decoding is its bytes and its text
// together.
bool ReleasePages(const QByteArray &bytes, qsizetype from, qsizetype to)
{
    if (!bytes.isDetached())
        return false;
    static const auto page = quintptr(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<quintptr>(bytes.constData());
    const auto first = qsizetype(((start + quintptr(from) + page - 1) & ~(page - 1)) - start);
    const auto last = qsizetype(((start + quintptr(to)) & ~(page - 1)) - start);
    if (last > first)
        madvise(const_cast<char *>(bytes.constData()) + first, size_t(last - first),
                MADV_DONTNEED);
    return true;
}

// Whether the body begins a declaration whose end has not come yet.
bool declarationPending(QByteArrayView body)
{
    QByteArrayView afterBom = body;
    if (afterBom.startsWith("\xEF\xBB\xBF"))
        afterBom = afterBom.sliced(3);
    return afterBom.startsWith("<?xml") && afterBom.indexOf("?>") < 0 &&
           afterBom.size() < DeclarationLimit;
}

} // namespace

// The body's codec, from the header's charset, else the XML declaration, else a byte-order
// mark, else the locale's encoding.
QTextCodec *ResponseDecoder::codecFor(QByteArrayView header, QByteArrayView body)
{
    QByteArrayView afterBom = body;
    if (afterBom.startsWith("\xEF\xBB\xBF"))
        afterBom = afterBom.sliced(3);
    std::optional<QByteArray> declared;
    if (afterBom.startsWith("<?xml")) {
        const qsizetype end = afterBom.indexOf("?>");
        if (end >= 0)
            declared = declaredEncoding(afterBom.first(end));
    }

    // The first label given decides; one the codecs do not know gives the locale's encoding.
    // A declaration read from these bytes cannot truly name UTF-16 or UTF-32.
    QTextCodec *codec = nullptr;
    bool labelled = false;
    if (const auto charset = headerCharset(header); charset && !charset->isEmpty()) {
        labelled = true;
        codec = codecForLabel(*charset);
    } else if (declared && !declared->isEmpty()) {
        codec = codecForLabel(*declared);
        labelled = !codec || !isWideMib(codec->mibEnum());
        if (!labelled)
            codec = nullptr;
    }
    if (!labelled && (body.startsWith("\xFE\xFF") || body.startsWith("\xFF\xFE")))
        codec = QTextCodec::codecForName("UTF-16"); // reads the mark for the byte order
    else if (!labelled && body.startsWith("\xEF\xBB\xBF"))
        codec = QTextCodec::codecForName("UTF-8");
    return codec ? codec : QTextCodec::codecForLocale();
}

QString ResponseDecoder::decodeAnswer(QByteArrayView header, QByteArrayView bytes)
{
    bodyCodec = codecFor(header, bytes);
    decided = true;
    utf8 = bodyCodec->mibEnum() == MibUtf8;
    body.reset(bodyCodec->makeDecoder());
    if (utf8) {
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes = bytes.sliced(3); // the mark says how to read the text, it is none of it
        // Whole, nothing is cut between pieces: Qt's vectorised reading, with what the piece
        // by piece reading gives for each invalid byte (one U+FFFD) and for a character the
        // answer ends inside (one U+FFFD for all of it).
        const qsizetype unfinishedTail = unfinishedUtf8Tail(bytes);
        QString text = QString::fromUtf8(bytes.chopped(unfinishedTail));
        if (unfinishedTail > 0)
            text += QChar(QChar::ReplacementCharacter);
        return text;
    }
    QString text = decodeBody(bytes);
    text += finish();
    return text;
}


QString ResponseDecoder::decodeAnswer(QByteArrayView header, QByteArray &&bytes)
{
    if (bytes.size() <= ReleaseStep)
        return decodeAnswer(header, QByteArrayView(bytes));
    bodyCodec = codecFor(header, bytes);
    decided = true;
    utf8 = bodyCodec->mibEnum() == MibUtf8;
    body.reset(bodyCodec->makeDecoder());
    const QByteArrayView all(bytes);
    qsizetype from = utf8 && all.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const qsizetype unfinishedTail = utf8 ? unfinishedUtf8Tail(all) : 0;
    const qsizetype end = all.size() - unfinishedTail;
    QString text;
    // Never more characters than bytes, but for the last one's mark; pages never written
    // to are never resident.
    text.reserve(end - from + 1);
    qsizetype released = 0;
    while (from < end) {
        qsizetype to = std::min(from + ReleaseStep, end);
        if (utf8) {
            // Each step ends where a character does, so it reads as the whole would.
            if (to < end)
                to -= unfinishedUtf8Tail(all.sliced(from, to - from));
            text += QString::fromUtf8(all.sliced(from, to - from));
        } else {
            text += decodeBody(all.sliced(from, to - from));
        }
        // Whoever held the body too may let go meanwhile; what was read before goes then.
        if (ReleasePages(bytes, released, to))
            released = to;
        from = to;
    }
    text += utf8 ? QString(unfinishedTail > 0 ? 1 : 0, QChar(QChar::ReplacementCharacter))
                 : finish();
    return text;
}

ResponseDecoder::ResponseDecoder() : head(QTextCodec::codecForLocale()->makeDecoder()) {}

ResponseDecoder::~ResponseDecoder() = default;
ResponseDecoder::ResponseDecoder(ResponseDecoder &&) noexcept = default;
ResponseDecoder &ResponseDecoder::operator=(ResponseDecoder &&) noexcept = default;

QTextCodec *ResponseDecoder::codecForLabel(QByteArrayView label)
{
    const QByteArray name = trimmed(label).toByteArray();
    if (name.isEmpty())
        return nullptr;
    QTextCodec *codec = QTextCodec::codecForName(name);
    if (codec && (codec->mibEnum() == MibLatin1 || codec->mibEnum() == MibUsAscii))
        codec = QTextCodec::codecForMib(MibWindows1252);
    return codec;
}

QByteArray ResponseDecoder::encoding() const
{
    return bodyCodec ? bodyCodec->name() : QByteArray();
}

// Chooses the body's codec once what declares it has arrived (or the response closes), and
// decodes what was held back. False while it is still waiting.
bool ResponseDecoder::decide(bool closing)
{
    const QByteArrayView bytes(pending);
    qsizetype bodyStart = 0;
    const bool http = startsWithNoCase(bytes, "HTTP/");
    if (http) {
        bodyStart = HeaderBlockEnd(bytes);
        if (bodyStart < 0) {
            if (!closing && bytes.size() < HeaderLimit)
                return false;
            bodyStart = bytes.size(); // all of it is header
        }
    } else if (!closing && bytes.size() < 5 && QByteArrayView("HTTP/").startsWith(bytes)) {
        return false;
    }
    const QByteArrayView header = bytes.first(bodyStart);
    const QByteArrayView body = bytes.sliced(bodyStart);

    // A byte-order mark or the start of a declaration may still be on its way.
    if (!closing && body.size() < 5)
        return false;
    if (!closing && declarationPending(body))
        return false;
    bodyCodec = codecFor(header, body);
    headerLength = bodyStart;
    return true;
}

QString ResponseDecoder::release()
{
    decided = true;
    utf8 = bodyCodec->mibEnum() == MibUtf8;
    body.reset(bodyCodec->makeDecoder());
    const QByteArray bytes = std::exchange(pending, QByteArray());
    QString text = head->toUnicode(bytes.constData(), int(headerLength));
    QByteArrayView body = QByteArrayView(bytes).sliced(headerLength);
    if (utf8 && body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3); // the mark says how to read the text, it is none of it
    text += decodeBody(body);
    return text;
}

// Qt's stateful UTF-8 decoder drops the byte after an invalid sequence that a piece boundary
// cuts, so for UTF-8 the unfinished sequence at the end of a piece is kept back here and each
// piece is decoded whole.
QString ResponseDecoder::decodeBody(QByteArrayView bytes)
{
    if (!utf8)
        return body->toUnicode(bytes.data(), int(bytes.size()));
    QByteArray joined = std::exchange(unfinished, QByteArray());
    joined.append(bytes);
    const qsizetype keep = unfinishedUtf8Tail(joined);
    unfinished = joined.last(keep);
    joined.chop(keep);
    // A mark that follows a piece's start is a character like any other.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString text = bodyCodec->toUnicode(joined.constData(), int(joined.size()), &state);
    // What the state still holds is a sequence that the kept-back byte cannot finish; Qt
    // replaces such a sequence byte by byte when it meets it whole.
    text += QString(state.remainingChars, QChar(QChar::ReplacementCharacter));
    return text;
}

QString ResponseDecoder::decode(QByteArrayView bytes)
{
    if (decided)
        return decodeBody(bytes);
    pending.append(bytes);
    return decide(false) ? release() : QString();
}

QString ResponseDecoder::finish()
{
    QString text;
    if (!decided) {
        decide(true);
        text = release();
    }
    if (!unfinished.isEmpty()) {
        text += QChar(QChar::ReplacementCharacter); // one character, never finished
        unfinished.clear();
    }
    if (body->needsMoreData()) {
        text += QChar(QChar::ReplacementCharacter);
        body.reset(bodyCodec->makeDecoder());
    }
    return text;
}
