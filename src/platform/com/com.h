#pragma once
// Stand-in for the COM facilities the program calls: result codes, GUIDs,
// reference-counted interfaces, per-thread error information and object
// creation on a named host.

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

using HRESULT = int32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BOOL = int;

constexpr BOOL TRUE_ = 1;

constexpr HRESULT MakeHr(uint32_t v) { return static_cast<HRESULT>(v); }

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr uint32_t HRESULT_FACILITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 16) & 0x1FFF; }
constexpr uint32_t HRESULT_CODE(HRESULT hr) { return static_cast<uint32_t>(hr) & 0xFFFF; }
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t code)
{
    return code == 0 ? 0 : MakeHr((code & 0xFFFF) | (7u << 16) | 0x80000000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002);
constexpr HRESULT E_POINTER = MakeHr(0x80004003);
constexpr HRESULT E_ABORT = MakeHr(0x80004004);
constexpr HRESULT E_FAIL = MakeHr(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHr(0x80040154);
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = MakeHr(0x80080005);
constexpr HRESULT CO_E_RUNAS_LOGON_FAILURE = MakeHr(0x8000401A);
constexpr HRESULT RPC_S_SERVER_UNAVAILABLE_HR = MakeHr(0x800706BA);
constexpr HRESULT RPC_E_DISCONNECTED = MakeHr(0x80010108);
constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHr(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeHr(0x80040201);
constexpr HRESULT E_ADS_INVALID_DOMAIN_OBJECT = MakeHr(0x80005001);
constexpr HRESULT E_ADS_PROPERTY_NOT_FOUND = MakeHr(0x8000500D);
constexpr HRESULT S_ADS_NOMORE_ROWS = MakeHr(0x00005012);

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
    friend bool operator==(const GUID&, const GUID&) = default;
    QString toString() const;
};
using CLSID = GUID;
using IID = GUID;

extern const IID IID_IUnknown;

class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// Thread-safe intrusive reference count; the object deletes itself at zero.
// Derived classes answer QueryInterface for their own interfaces.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ComObject() = default;
    ~ComObject() override = default;

private:
    std::atomic<ULONG> m_refs{1};
};

// The QueryInterface of an object with one interface beyond IUnknown.
template <class I>
HRESULT QueryOwnInterface(I* self, const IID& own, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == own) {
        self->AddRef();
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Owning smart pointer over an interface: AddRef on copy, Release on reset.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& o) : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ~ComPtr() { reset(); }
    ComPtr& operator=(const ComPtr& o)
    {
        if (o.m_p)
            o.m_p->AddRef();
        reset();
        m_p = o.m_p;
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept
    {
        if (this != &o) {
            reset();
            m_p = std::exchange(o.m_p, nullptr);
        }
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) { reset(); return *this; }

    // Takes over a reference the caller already owns.
    static ComPtr attach(T* p) { ComPtr c; c.m_p = p; return c; }
    // Adds a reference of its own.
    static ComPtr share(T* p) { if (p) p->AddRef(); return attach(p); }

    void reset()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out parameters: releases what was held and hands out the slot.
    T** put() { reset(); return &m_p; }
    void** putVoid() { reset(); return reinterpret_cast<void**>(&m_p); }

    template <class U>
    ComPtr<U> query(const IID& iid) const
    {
        ComPtr<U> out;
        if (m_p)
            m_p->QueryInterface(iid, out.putVoid());
        return out;
    }

private:
    T* m_p = nullptr;
};

// Per-thread error information: a failing call sets a description on the
// calling thread; the caller reads it right after that call. Every
// simulated call clears it first, so a stale description is never shown.
void SetErrorInfo(const QString& description);
void ClearErrorInfo();
// True when the thread holds a description; the slot is emptied, as
// reading an error object hands it over.
bool GetErrorInfo(QString* description);

// Object creation on a host, resolved through the class registry.
using ClassFactory = std::function<HRESULT(const IID& iid, void** out)>;

class ComClassRegistry {
public:
    static ComClassRegistry& instance();
    // A host known with no class answers REGDB_E_CLASSNOTREG; a host never
    // registered answers RPC_S_SERVER_UNAVAILABLE.
    void registerHost(const QString& host);
    void registerClass(const QString& host, const CLSID& clsid, ClassFactory factory);
    // A host can be told to fail every creation with a given code.
    void setCreationFailure(const QString& host, HRESULT hr);
    void unregisterHost(const QString& host);
    void clear();
    HRESULT create(const CLSID& clsid, const QString& host, const IID& iid, void** out) const;

private:
    struct Impl;
    Impl* d();
};

constexpr int kMaxHostNameLength = 260;

// Creates an object of clsid on host (compared without case). An empty host
// is the local computer. A name longer than 260 characters is refused
// rather than cut, which could address a different host.
HRESULT CoCreateInstanceEx(const CLSID& clsid, const QString& host, const IID& iid, void** out);

template <class T>
HRESULT CoCreateInstanceEx(const CLSID& clsid, const QString& host, const IID& iid, ComPtr<T>& out)
{
    return CoCreateInstanceEx(clsid, host, iid, out.putVoid());
}

// Connection points: an event source keeps sinks by cookie.
class IConnectionPoint : public IUnknown {
public:
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
};

class IConnectionPointContainer : public IUnknown {
public:
    virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) = 0;
};

extern const IID IID_IConnectionPoint;
extern const IID IID_IConnectionPointContainer;
