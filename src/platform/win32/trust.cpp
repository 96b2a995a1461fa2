#include "platform/trust.h"

#include "platform/win32/win32.h"

#include <softpub.h>
#include <wintrust.h>

namespace corvane::platform {
namespace {

// MinGW-w64 declares the older 80-byte WINTRUST_DATA, which ends before the
// signature-settings pointer. This is the current layout; its size tells
// WinVerifyTrust which form it is given.
struct TrustData {
    DWORD cbStruct;
    void* pPolicyCallbackData;
    void* pSIPClientData;
    DWORD dwUIChoice;
    DWORD fdwRevocationChecks;
    DWORD dwUnionChoice;
    WINTRUST_FILE_INFO* pFile;
    DWORD dwStateAction;
    HANDLE hWVTStateData;
    WCHAR* pwszURLReference;
    DWORD dwProvFlags;
    DWORD dwUIContext;
    void* pSignatureSettings;
};
static_assert(sizeof(TrustData) == 88);
static_assert(sizeof(WINTRUST_FILE_INFO) == 32);

}  // namespace

uint32_t check_authenticode(const Path& file, File& open_file)
{
    static_cast<void>(open_file.rewind());  // a file that cannot be read from its start fails the check itself
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = file.c_str();  // names the file in the check's own messages
    file_info.hFile = open_file.native();
    file_info.pgKnownSubject = nullptr;

    TrustData data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    // No state is kept, so no closing second call is needed.
    data.dwStateAction = WTD_STATEACTION_IGNORE;
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
    data.dwUIContext = WTD_UICONTEXT_EXECUTE;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return static_cast<uint32_t>(result);
}

}  // namespace corvane::platform
