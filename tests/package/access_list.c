/* Prints a file's or folder's owner and access list as the system reports them, for
 * the installer test:
 *   access_list.exe PATH
 * writes, one a line:
 *   user SID           the SID of the user running it
 *   owner SID          PATH's owner
 *   protected 0|1      1 when PATH's list inherits nothing from its parent
 *   allow|deny SID MASK FLAGS
 *                      each entry of the list, in order (MASK and FLAGS in hex; FLAGS
 *                      holds 0x10 for an entry inherited from the parent)
 * Exit code 0, or 1 with a message when the list cannot be read. */
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>

static void print_sid(const char* label, PSID sid) {
  LPWSTR text = NULL;
  if (sid && ConvertSidToStringSidW(sid, &text)) {
    wprintf(L"%hs %ls", label, text);
    LocalFree(text);
  } else {
    wprintf(L"%hs ?", label);
  }
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fwprintf(stderr, L"usage: access_list.exe PATH\n");
    return 2;
  }
  HANDLE token = NULL;
  BYTE user[512];
  DWORD size = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
      !GetTokenInformation(token, TokenUser, user, sizeof user, &size)) {
    fwprintf(stderr, L"access_list: no token user (%lu)\n", GetLastError());
    return 1;
  }
  CloseHandle(token);
  print_sid("user", ((TOKEN_USER*)user)->User.Sid);
  wprintf(L"\n");

  PSID owner = NULL;
  PACL dacl = NULL;
  PSECURITY_DESCRIPTOR sd = NULL;
  DWORD error = GetNamedSecurityInfoW(argv[1], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, NULL, &dacl, NULL, &sd);
  if (error != ERROR_SUCCESS) {
    fwprintf(stderr, L"access_list: %ls: error %lu\n", argv[1], error);
    return 1;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  print_sid("owner", owner);
  wprintf(L"\nprotected %d\n", (control & SE_DACL_PROTECTED) ? 1 : 0);
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = NULL;
    if (!GetAce(dacl, i, (void**)&ace)) continue;
    if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      ACCESS_ALLOWED_ACE* allowed = (ACCESS_ALLOWED_ACE*)ace;
      print_sid("allow", &allowed->SidStart);
      wprintf(L" %08lx %02x\n", allowed->Mask, ace->AceFlags);
    } else if (ace->AceType == ACCESS_DENIED_ACE_TYPE) {
      ACCESS_DENIED_ACE* denied = (ACCESS_DENIED_ACE*)ace;
      print_sid("deny", &denied->SidStart);
      wprintf(L" %08lx %02x\n", denied->Mask, ace->AceFlags);
    } else {
      wprintf(L"other %02x ? 00000000 %02x\n", ace->AceType, ace->AceFlags);
    }
  }
  LocalFree(sd);
  return 0;
}
