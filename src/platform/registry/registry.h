#pragma once
// Stand-in for the system registry: three hives of keys holding REG_SZ and
// REG_DWORD values, with the Win32 status codes the program tells apart.
//
// Each hive is one JSON file (e.g. HKEY_LOCAL_MACHINE.json) under the
// registry root folder. Every call re-reads the file, so another process's
// writes are seen at once; a write happens under a lock file and replaces the
// file atomically, so a crash or a second writer never loses values. A hive
// file without write permission behaves like HKEY_LOCAL_MACHINE for a
// non-administrator: reads work, every write is ERROR_ACCESS_DENIED. A write
// the system refuses gives the code of its cause (ERROR_DISK_FULL for a full
// disk, and so on). A hive file that cannot be parsed is never overwritten:
// every call on it fails with ERROR_INVALID_DATA. RegistryProblem() says
// which file and why.
//
// Key paths use backslashes; key and value names compare without case and
// keep the case they were created with.

#include "platform/win/win.h"

#include <QString>

#include <functional>
#include <variant>

struct RegKeyObject; // opaque; a handle is only ever compared and passed back
using HKEY = RegKeyObject*;
using REGSAM = DWORD;

// The predefined roots. They are always open and never closed.
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_DWORD = 4;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// RegCreateKeyEx options and dispositions.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// What a value holds: a string for REG_SZ / REG_EXPAND_SZ, a number for
// REG_DWORD. Sizes are in bytes as the system counts them: a string takes
// (length + 1) * 2 with its terminating null, a DWORD 4.
using RegData = std::variant<QString, DWORD>;

// Opens the key, creating it and its missing parents. access must allow
// what the caller later does with the handle.
LONG RegCreateKeyEx(HKEY root, const QString& path, DWORD options, REGSAM access, HKEY* result,
                    DWORD* disposition = nullptr);
// Opens an existing key; ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyEx(HKEY root, const QString& path, REGSAM access, HKEY* result);
LONG RegCloseKey(HKEY key);

// type must match the data's alternative (REG_SZ or REG_EXPAND_SZ with a
// string, REG_DWORD with a number); ERROR_INVALID_PARAMETER otherwise.
LONG RegSetValueEx(HKEY key, const QString& name, DWORD type, const RegData& data);
// type (optional) receives the value's type. With data null, *size
// receives the value's byte size. With data set, *size is the caller's
// buffer size: when it is too small the call returns ERROR_MORE_DATA,
// stores the needed size in *size and leaves *data alone.
LONG RegQueryValueEx(HKEY key, const QString& name, DWORD* type, RegData* data, DWORD* size);
LONG RegDeleteValue(HKEY key, const QString& name);

// One hive file. The functions above go through a fresh instance for every
// call; tests use two instances on one file to act as two processes.
class RegistryHive {
public:
    explicit RegistryHive(const QString& filePath);

    QString filePath() const { return m_filePath; }

    // mayCreate false: ERROR_FILE_NOT_FOUND when the key is missing.
    // wantWrite: the caller asked for write access to the key.
    LONG openKey(const QString& path, bool mayCreate, bool wantWrite, DWORD* disposition);
    LONG setValue(const QString& path, const QString& name, DWORD type, const RegData& data);
    LONG queryValue(const QString& path, const QString& name, DWORD* type, RegData* data, DWORD* size);
    LONG deleteValue(const QString& path, const QString& name);

    // The file has no write permission for us (owner bits for our own file,
    // so the answer is the same when running as root).
    bool isReadOnly() const;

private:
    struct Data;
    LONG load(Data& data);
    // Under the lock, on the file as it is now; writes it back when changed.
    LONG modify(const std::function<LONG(Data&, bool& changed)>& change);
    LONG store(const Data& data);

    QString m_filePath;
};

// The folder holding the hive files: SetRegistryRoot's folder when one was
// set, else KOVARIN_REGISTRY_DIR, else $XDG_STATE_HOME/kovarin/registry
// (~/.local/state when XDG_STATE_HOME is unset). Read at every key open.
QString RegistryRoot();
// An empty folder goes back to the environment and the default.
void SetRegistryRoot(const QString& folder);
// The file of a predefined root under the current registry root.
QString RegistryHiveFile(HKEY root);
// "HKEY_LOCAL_MACHINE" and so on; empty for any other handle.
QString RegistryRootName(HKEY root);

// The latest hive file that could not be read or written, as a sentence
// naming the file and the cause; empty when there was none.
QString RegistryProblem();
// The same, but each problem only once, so the program can show it once.
QString TakeRegistryProblem();
// Forgets the recorded problem (tests).
void ClearRegistryProblem();
