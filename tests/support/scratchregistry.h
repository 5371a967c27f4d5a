#pragma once
// A registry of its own for one test: the hives live in a temporary folder
// for the helper's lifetime, and hives a test made read-only are made
// writable again so the folder can go.

#include "platform/registry/registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class ScratchRegistry {
public:
    ScratchRegistry()
    {
        qputenv("KOVARIN_REGISTRY_DIR", m_dir.path().toLocal8Bit());
        SetRegistryRoot(QString());
        ClearRegistryProblem();
    }
    ~ScratchRegistry()
    {
        for (const QFileInfo& fi : QDir(m_dir.path()).entryInfoList(QDir::Files))
            QFile::setPermissions(fi.filePath(), QFile::ReadOwner | QFile::WriteOwner);
        qunsetenv("KOVARIN_REGISTRY_DIR");
    }
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
