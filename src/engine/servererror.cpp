/*
 * Turns the result of a failed server call into the text that follows the caller's sentence.
 * decodeLastServerError takes the description still held by the thread and passes it on with the
 * result. decodeServerError prefers that description; without one it reduces the code and either
 * asks the system for a message or points to the report and event logs. The directory hint, when
 * due, comes before all of these.
 */
#include "engine/servererror.h"

#include "interfaces/kvrcodes.h"
#include "platform/win/win.h"

const char* const kDirectoryRightsHint =
    "\n\nPlease make sure the user account running Kovarin server has the proper user rights enabled to read the "
    "Exchange configuration objects in active directory. You can change this user account from \"Options | Run "
    "Kovarin As\" menu.";

QString decodeServerError(HRESULT hr, const std::optional<QString>& description)
{
    QString out;
    if (hr == KVR_HR_DS_INVALID_DN)
        out += QString::fromLatin1(kDirectoryRightsHint);

    const auto uhr = static_cast<uint32_t>(hr);
    if (description) {
        out += QString::asprintf("\n\nError Code: 0x%x\n\n%ls", uhr, qUtf16Printable(*description));
        return out;
    }
    if (hr == 0)
        return out;

    uint32_t code = uhr;
    bool storageCode = false;
    const uint32_t facilityBits = (uhr >> 16) & 0x1FFF;
    // 0x80070005 gives facility bits 7 and is looked up as 5. 0xD0000022 gives 0x1000, loses bit
    // 28 and is reported as 0xC0000022.
    if (facilityBits == 7) {
        code = uhr & 0xFFFF;
    } else if (facilityBits == 0x1000) {
        code = uhr & ~0x10000000u;
        storageCode = true;
    }
    // Bit 15 is masked off, so 0xC0040201 and 0xC0048201 both fall in the range and skip the
    // system lookup.
    const uint32_t low15 = uhr & 0x7FFF;
    if (storageCode || ((uhr >> 16) == 0xC004 && low15 >= 0x201 && low15 <= 0x7FF)) {
        out += QString::asprintf(
            "\n\nError code 0x%08x, please check Kovarin report and event logs for Corvath related operation "
            "information.\n",
            code);
        return out;
    }
    QString system;
    if (FormatMessage(code, &system))
        out += QString::asprintf("\n\nError Code: 0x%x\n\n%ls", uhr, qUtf16Printable(system));
    else
        out += QString::asprintf("\n\nError code 0x%08x, please check Kovarin report and event logs for details.\n",
                                 code);
    return out;
}

std::optional<QString> TakeErrorInfo()
{
    QString description;
    if (GetErrorInfo(&description))
        return description;
    return std::nullopt;
}

QString decodeLastServerError(HRESULT hr) { return decodeServerError(hr, TakeErrorInfo()); }
