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

// The directory-rights hint appended for 0x80072032.
extern const char* const kDirectoryRightsHint;
