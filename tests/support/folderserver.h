#pragma once
// A server object that answers the report folder calls from its members
// and records where it was told to write.

#include "nullkvrserver.h"

#include <QStringList>

class FolderServer : public NullKvrServer {
public:
    QStringList set;
    HRESULT setResult = S_OK;
    HRESULT getResult = S_OK;
    QString path;
    QString computer;

    HRESULT SetReportFolder(const QString& p) override
    {
        set << p;
        return setResult;
    }
    HRESULT GetReportFolder(QString* p, QString* c) override
    {
        if (FAILED(getResult))
            return getResult;
        *p = path;
        *c = computer;
        return S_OK;
    }
};
