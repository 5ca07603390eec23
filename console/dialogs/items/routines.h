// The console's routines on texts, paths, CID locations, registered
// schedule kinds and packages' configuration libraries, shared by its
// item wrappers, pages and wizards. None shows anything; texts are 8-bit
// texts in the ANSI code page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "index/indexinterfaces.h"
#include "platform/com/comptr.h"
#include "mobrey/types.h"
#include "platform/ui/winuser.h"
#include "platform/win32/libloader.h"
#include "console/interactiveuser.h"
#include "storage/strings/nativestring.h"
#include "storage/util/datetime.h"

// ---- String objects ------------------------------------------------------------

// The text of a string object as the console shows it, through the string
// factory: string data and native strings converted to the ANSI code page,
// a translatable string's best variant for the language of the locale.
// "*" when it cannot be read, and the failure is answered.
HRESULT GetStringObjectText(IUnknown* object, std::string* text, INativeStringFactory* factory, LCID locale);
// A new string-data object holding the text (the string data of an MBCS
// native string), asked for riid.
HRESULT CreateStringObject(const std::string& text, REFIID riid, void** ppv);

// The system's message text of a code without its line end, or the text
// "Unknown system error" of the module's string table when it has none.
std::u16string SystemErrorText(HINSTANCE resources, HRESULT code);

// ---- Dates and times --------------------------------------------------------------

// "date time": the date in the user's short date format (the locale
// service), the time as HH:MM:SS in 24-hour form. With toLocal the UTC time
// is first turned into the local time of that moment (the time zone's
// rules for that date, daylight saving time included). *text is empty on
// failure: a null object or one whose date or time cannot be read or is no
// calendar date.
HRESULT FileTimeToText(IRDateTime* time, BOOL toLocal, std::string* text);

// ---- Paths ------------------------------------------------------------------------

// The form in which CID locations are compared: "/" turned into "\",
// surrounding blanks (spaces and tabs) and then trailing separators
// removed. A leading "\\" stays.
std::string CanonicalizePath(std::string_view path);
// The longest server name ParseUncServer takes.
constexpr size_t kMaxUncServerName = 260;
// TRUE with *server for a path of the form \\server\rest (rest may be
// empty), server being 1 to kMaxUncServerName characters without a
// backslash; FALSE, *server untouched, for any other path.
BOOL ParseUncServer(std::string_view path, std::string* server);
// 1 when the text is "/NTInst/i386/", "/NTInst/Axp/" or "/W95Inst/",
// without regard to case; else 0.
int IsCidPlatformFolder(std::string_view text);
// The administration tool's product slot of a platform folder: 1 for
// "/NTInst/i386/", 2 for "/NTInst/Axp/", 3 for "/W95Inst/" (without regard
// to case); 0 for any other text.
int CidPlatformSlot(std::string_view text);

// ---- CID locations ----------------------------------------------------------------

// The location a CID of a package gets.
//   The default location is the canonical root, "\", and the canonical
//   package default path (also without leading separators).
//   Mode 1 (custom): the current location, when it is not empty and its
//   canonical form differs from the default without regard to case, or
//   when there is no default; mode 0: the default location.
// There is no default when the default path is empty, or when it is not a
// location below the CID root by the system's rule for locations from a
// parent (CheckRelativeLocation: "..", a drive, a UNC prefix and the like
// are refused), or when the root is empty: so no location outside the CID
// root is ever composed. Each output may be null; *defaultLocation is empty
// when there is no default.
void BuildCidLocation(std::string* location, std::string* defaultLocation, int* mode, std::string_view current,
                      std::string_view root, std::string_view defaultPath);
// *found: another CID of the index than skip (null: none is skipped) has
// the location, canonical forms compared without regard to case. S_FALSE
// and FALSE without an index; a failure of the enumeration is answered.
HRESULT IsCidLocationUsed(IMCIndex* index, std::string_view location, BOOL* found, IDistribution* skip);
// The same walk: the first such CID, or null.
HRESULT FindCidAtLocation(IMCIndex* index, std::string_view location, IDistribution* skip,
                          ComPtr<IDistribution>* found);
// *found: a CID of the index that is not marked deleted holds the package.
// S_OK when the walk ended well, found or not; S_FALSE and FALSE without
// an index; a failure of the enumeration is answered.
HRESULT FindCidOfPackage(IMCIndex* index, IPackage* package, BOOL* found);

// ---- Who a token stands for: IsInteractiveUser (console/interactiveuser.h)

// ---- Registered schedule kinds ------------------------------------------------------

// EnumRegisteredTypes, the registered schedule kinds: mobrey/types.h.

// ---- Configuration libraries of packages --------------------------------------------

// The configuration libraries the console loaded. They stay loaded until
// FreeAll or the destructor; every object made from them must be released
// first. The customisation sheets own one each.
class CConfigLibraries {
 public:
  CConfigLibraries() = default;
  ~CConfigLibraries();
  CConfigLibraries(const CConfigLibraries&) = delete;
  CConfigLibraries& operator=(const CConfigLibraries&) = delete;

  void Keep(HMODULE module);
  void FreeAll();
  size_t Count() const { return modules_.size(); }

 private:
  std::vector<HMODULE> modules_;
};

// An object of the package's configuration library, asked for riid. The
// library is the package's configuration library file (GetConfigDLL) in
// the library at libraryPath. Like every library that comes from a parent,
// it is loaded only the verified way: the file must be in the library with
// its checksum in the index, its location must be a location below the
// library, and its bytes must have that MD5; only then is that very copy
// loaded. The object comes from the library's class factory
// (DllGetClassObject for the class DllGetCLSID names, else GUID_NULL).
// A library that gave the object goes to *libraries; one that gave none is
// given back at once.
//   0x80040203: the package has no configuration library.
//   E_ACCESSDENIED: not in the library, no checksum, or other bytes.
//   0x8007007B: a location that does not stay below the library.
//   0x8007007E (module not found): an empty location.
//   E_UNEXPECTED: no DllGetClassObject. Others: the file system's, the
//   loader's and the factory's failures.
HRESULT CreateObjectFromDll(const char* libraryPath, IPackage* package, REFIID riid, void** ppv,
                            CConfigLibraries* libraries);
