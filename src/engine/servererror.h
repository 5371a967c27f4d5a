#pragma once
// The one decoder of a failed server call's result, shared by the frame's
// error box and the operation worker's final message.

#include "platform/com/com.h"

#include <QString>

#include <optional>

// What follows the caller's sentence: the error object's description when
// the failing call left one, else the decoded code. Empty for 0 without a
// description.
QString decodeServerError(HRESULT hr, const std::optional<QString>& description);

// What the failing call left on this thread; the slot is emptied either way,
// so a later failure never shows an earlier description. An error object
// without a description still counts.
std::optional<QString> TakeErrorInfo();

// decodeServerError with what the failing call left on this thread; read
// at once, while the thread still holds it.
QString decodeLastServerError(HRESULT hr);

// The directory-rights hint appended for 0x80072032.
extern const char* const kDirectoryRightsHint;
