// The shell: the "explore" verb, the folder browser and the computer
// browser, over the path layer's drives, shares and mount points. Tests
// replace all three with a ShellService of their own.
#pragma once

#include <string>
#include <vector>

#include "platform/types/hresult.h"
#include "platform/ui/winuser.h"

#define WINSHELLAPI extern "C" __attribute__((visibility("default")))

// What ShellExecute answers when it fails (a value of 32 or less).
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_NOASSOC = 31;
// What it answers when it opened the folder.
constexpr int SE_OPENED = 42;

// Opens a folder in the desktop's file manager. Only the verb "explore" is
// known (another answers SE_ERR_NOASSOC), and only a directory that exists
// is opened: the path is mapped through the path layer; a file, or a
// missing last name, answers SE_ERR_FNF, a path whose folders do not
// exist or cannot be reached SE_ERR_PNF. The folder goes to xdg-open when a
// desktop is present (DISPLAY or WAYLAND_DISPLAY) and xdg-open is on PATH;
// otherwise nothing can show it and the answer is SE_ERR_NOASSOC. Nothing is
// started for a failure. The answer is an int in a HINSTANCE, as the
// platform's is; above 32 is success.
WINSHELLAPI HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                    int show);
WINSHELLAPI HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                                    int show);

// The folders of the system that programs ask for. Every computer the
// system runs on keeps its programs under "C:\Program Files".
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
// The folder of `csidl` (MAX_PATH units, no trailing backslash): S_OK, or
// E_INVALIDARG for another folder or a null buffer.
WINSHELLAPI HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);

// The folder browser's flags.
constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_BROWSEFORCOMPUTER = 0x1000;

// A modal folder browser owned by `owner` with the prompt above its tree;
// `initial` (may be empty) is selected when the tree holds it. TRUE with
// the chosen folder in Windows form ("C:\dir", "\\SERVER\share\dir"), FALSE
// when the person cancels. With BIF_RETURNONLYFSDIRS only a folder (a
// drive, a share or a folder below one) can be chosen.
UIAPI BOOL ShellBrowseForFolder(HWND owner, const std::u16string& prompt, std::u16string* path,
                                const std::u16string& initial, UINT flags);
// A modal computer browser: TRUE with the chosen computer's name.
UIAPI BOOL ShellBrowseForComputer(HWND owner, const std::u16string& prompt, std::u16string* computer);

// What the browsers show, level by level:
//   ""             the drives of the drive map, then the network root "\\"
//   "\\"           the computers: this one, and those of the mount points
//   "\\SERVER"     that computer's shares
//   any folder     its folders, in the order the path layer lists them
enum class ShellEntryKind { Drive, Network, Computer, Share, Folder };
struct ShellEntry {
  std::u16string name;  // as shown
  std::u16string path;  // Windows form
  ShellEntryKind kind;
};
UIAPI std::vector<ShellEntry> ShellFolderEntries(const std::u16string& path);

class ShellService {
 public:
  virtual ~ShellService() = default;
  virtual HINSTANCE Execute(HWND owner, const std::u16string& verb, const std::u16string& file, int show) = 0;
  virtual BOOL BrowseForFolder(HWND owner, const std::u16string& prompt, std::u16string* path,
                               const std::u16string& initial, UINT flags) = 0;
  virtual BOOL BrowseForComputer(HWND owner, const std::u16string& prompt, std::u16string* computer) = 0;
};
// Null puts the shell's own back; answers the one it replaces.
UIAPI ShellService* ShellSetService(ShellService* service);

// For tests and scripted runs: the browser that is open now, or null.
UIAPI HWND ShellOpenBrowser();
// Selects a path in the open browser and presses OK (an empty path: Cancel);
// false when no browser is open or the browser does not hold the path.
UIAPI bool ShellAnswerBrowser(const std::u16string& path);
