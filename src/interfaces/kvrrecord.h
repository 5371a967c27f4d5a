#pragma once
// Shared ownership of a server record, released by its one routine when
// the last owner lets go. Used where a record crosses a thread or outlives
// the function that received it.

#include <memory>

template <class T>
std::shared_ptr<T> AdoptRecord(T* record, void (*release)(T*&))
{
    return std::shared_ptr<T>(record, [release](T* p) { release(p); });
}
