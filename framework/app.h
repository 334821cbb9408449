// CWinApp: the application object, its message loop, the profile and the command line.
//
// The profile lives in the registry under HKEY_CURRENT_USER\Software\<key>\<app name>,
// one key per section. The recent-file list is read at start-up and written back at
// exit ("Recent File List", values "File1" onward), and "Settings"/"PreviewPages" is
// read at start-up and written only when it is not 0.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/doc_template.h"
#include "framework/frame.h"
#include "framework/ids.h"
#include "framework/profile.h"

// The command line: one plain argument is the file to open; switches are ignored.
class CCommandLineInfo {
 public:
  std::string m_strFileName;
};

// The owner of the main frame and the keeper of the profile.
class CWinApp : public CFrameOwner, public CProfile {
 public:
  CWinApp();
  ~CWinApp() override;

  virtual BOOL InitInstance() { return TRUE; }
  // Writes the profile settings back and deletes the template with its document.
  virtual int ExitInstance();
  // The message loop; returns the exit code once WM_QUIT arrives.
  int Run();
  // Accelerators of the main frame, for messages to the frame or its children.
  BOOL PreTranslateMessage(MSG* pMsg);

  void SetRegistryKey(const char* lpszRegistryKey);
  void LoadStdProfileSettings(UINT nMaxMRU);
  void AddDocTemplate(std::unique_ptr<CSingleDocTemplate> pTemplate);
  void ParseCommandLine(CCommandLineInfo& rCmdInfo);
  BOOL ProcessShellCommand(CCommandLineInfo& rCmdInfo);
  // Opens a file by name in the single document and adds it to the recent-file list
  // when it opened.
  CDocument* OpenDocumentFile(const char* lpszFileName);
  void AddToRecentFileList(const char* lpszPathName);

  std::string GetProfileString(const char* lpszSection, const char* lpszEntry,
                               const char* lpszDefault = "") override;
  UINT GetProfileInt(const char* lpszSection, const char* lpszEntry, int nDefault) override;
  BOOL WriteProfileString(const char* lpszSection, const char* lpszEntry, const char* lpszValue) override;
  BOOL WriteProfileInt(const char* lpszSection, const char* lpszEntry, int nValue) override;

  // The first frame made becomes the main window; when it goes, the message loop ends.
  void OnFrameCreated(CFrameWnd* pFrame) override;
  void OnFrameDestroyed(CFrameWnd* pFrame) override;
  // A file dropped on the frame opens as one named on the command line does.
  void OpenDroppedFile(const char* lpszPathName) override;

  // The New command: a new, empty document.
  void OnFileNew();
  void OnAppExit();

  CFrameWnd* m_pMainWnd = nullptr;
  // The application's name (string AFX_IDS_APP_TITLE), the message boxes' caption.
  std::wstring m_strAppTitle;
  std::string m_strRegistryKey;
  std::vector<std::string> m_recentFiles;
  UINT m_nMaxMRU = 0;
  int m_nNumPreviewPages = 0;

 protected:
  BEGIN_COMMAND_MAP()
    ON_COMMAND(ID_APP_EXIT, OnAppExit)
  END_COMMAND_MAP(CCmdTarget)

 private:
  std::string ProfileKey(const char* lpszSection) const;

  std::unique_ptr<CSingleDocTemplate> m_pDocTemplate;
};

CWinApp* AfxGetApp();
CFrameWnd* AfxGetMainWnd();

// A message box with the application's title; text in code page 932. MB_ICONEXCLAMATION
// is added when `nType` names no icon.
int AfxMessageBox(const char* lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// The entry of a program built on the framework: runs its one application object.
int AfxWinMain(CWinApp& app);

// Shows the wait cursor while it lives.
class CWaitCursor {
 public:
  CWaitCursor() : m_hPrevious(::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)))) {}
  ~CWaitCursor() { ::SetCursor(m_hPrevious); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

 private:
  HCURSOR m_hPrevious;
};
