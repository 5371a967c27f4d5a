/*
 * Prepares text for display so that neither control characters nor accidental markup change what
 * the user sees.
 */
#include "platform/win/displaytext.h"

#include <QTextDocument>

namespace {
bool mustShowCode(char16_t c)
{
    return c == 0 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
} // namespace

QString VisibleText(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && !mustShowCode(text.at(first).unicode()))
        ++first;
    if (first == text.size())
        return text;
    QString out = text.left(first);
    out.reserve(text.size() + 16);
    // With U+202E between "a" and "b", first is 1 and the result is "a<U+202E>b"; NUL becomes
    // "<U+0000>".
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (mustShowCode(c))
            out += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += QChar(c);
    }
    return out;
}

QString PlainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Without the pre style, rich text would fold runs of spaces and line breaks.
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}
