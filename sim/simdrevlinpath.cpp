#include "sim/simdrevlinpath.h"

#include "platform/win/winpath.h"

#include <QRegularExpression>

HRESULT CheckTypedDrevlinDir(const LabHost& host, const QString& dir)
{
    if (!WinPath::IsAbsoluteDrivePath(dir)) {
        // A climb out of the folder is named as such: it is the one a
        // well-formed path can hide.
        static const QRegularExpression climb(QStringLiteral(R"((^|[\\/])\.{1,2}([\\/]|$))"));
        if (dir.contains(climb))
            SetErrorInfo(QStringLiteral("The path \"%1\" may not contain \".\" or \"..\" folders.").arg(dir));
        else
            SetErrorInfo(
                QStringLiteral("\"%1\" is not a folder path on computer %2.").arg(dir, host.computerName()));
        return E_INVALIDARG;
    }
    if (host.diskRootOf(dir).isEmpty()) {
        SetErrorInfo(QStringLiteral("The drive of %1 does not exist on computer %2.").arg(dir, host.computerName()));
        return MakeHr(0x80070003); // ERROR_PATH_NOT_FOUND
    }
    return S_OK;
}
