#pragma once
// The text of a report file the server wrote: UTF-16 (little-endian unless
// its byte order mark says otherwise, or another encoding its mark names),
// line ends as "\n".

#include <QByteArray>
#include <QString>

QString DecodeReportText(const QByteArray& bytes);
