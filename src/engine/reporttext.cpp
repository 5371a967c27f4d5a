#include "engine/reporttext.h"

#include <QStringDecoder>

#include <optional>

QString DecodeReportText(const QByteArray& bytes)
{
    std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(bytes);
    QByteArray data = bytes;
    // Without a byte order mark the server's files are UTF-16 all the same.
    if (!encoding)
        encoding = QStringConverter::Utf16LE;
    // A file still being written may end inside a character.
    if ((*encoding == QStringConverter::Utf16LE || *encoding == QStringConverter::Utf16BE) && data.size() % 2)
        data.chop(1);
    QStringDecoder decode(*encoding);
    QString text = decode(data);
    if (!text.isEmpty() && text.front() == QChar(0xFEFF))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}
