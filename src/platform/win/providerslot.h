#pragma once
// Where a stand-in keeps the provider the simulated world registers: set
// and read from any thread, the reader holding its own reference.

#include <QMutex>
#include <QMutexLocker>

#include <memory>

template <class T>
class ProviderSlot {
public:
    void set(std::shared_ptr<T> provider)
    {
        QMutexLocker lock(&m_mutex);
        m_provider = std::move(provider);
    }
    std::shared_ptr<T> get() const
    {
        QMutexLocker lock(&m_mutex);
        return m_provider;
    }

private:
    mutable QMutex m_mutex;
    std::shared_ptr<T> m_provider;
};
