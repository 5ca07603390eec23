/*
 * Loads and saves a library's database as numbered generation files, with two pointer files naming
 * the current generation and its id. FindGeneration reads the pointers, then LoadGeneration reads
 * the named file directly, through a cache copy, or from the neighbouring generation when the
 * current one is damaged. A save writes the next generation under a temporary name, renames it and
 * only then rewrites the pointers one by one, so the old generation stays reachable meanwhile.
 * Handles carry the names and id found by a load to the later save or comparison, so a save needs
 * a handle whose load succeeded.
 */
#include "libfiles/librarydb.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "libfiles/durable.h"
#include "libfiles/httpvfs.h"
#include "libfiles/liberrors.h"
#include "libfiles/localvfs.h"
#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "platform/types/faultpoint.h"
#include "platform/win32/win32.h"
#include "storage/com/classreg.h"
#include "storage/strings/nativestring.h"

namespace {

constexpr char kLockFile[] = "/mcid.lok";
constexpr char kIndexDir[] = "/index/";
constexpr char kPrimaryPointer[] = "/index/db.inf";
constexpr char kSecondaryPointer[] = "/index/db2.inf";
// Must stay equal to GenerationName(1, "db"): FindGeneration probes this name to tell whether a
// library was ever saved.
constexpr char kFirstGeneration[] = "/index/00000001.db";
constexpr char kNewPointer[] = "/index/db.new";
constexpr ULONG kCopyPiece = 4096;
constexpr size_t kNameLimit = 260;

HRESULT Push(HRESULT hr, DWORD event, const char* insert = nullptr) {
  return LibraryErrorStack().Push(hr, event, 1, insert);
}

// A locator of this layer: an ANSI native string.
HRESULT MakeLocator(const std::string& text, IUnknown** locator) {
  *locator = nullptr;
  // *locator is null on entry and is set only by the last step, so a failure before that leaves
  // the caller with nothing to release.
  ComPtr<IWNativeString08> string;
  HRESULT hr = CreateRegisteredInstance(CLSID_CANSINativeString, IID_IWNativeString08, string.PutVoid());
  if (SUCCEEDED(hr)) hr = string->SetString(text.c_str(), 0);
  if (SUCCEEDED(hr)) hr = string->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(locator));
  return hr;
}

// A name's text; the empty text when it has none.
std::string TextOf(IUnknown* name) {
  std::string text;
  LocatorTextOf(name, &text);
  return text;
}

// On purpose, generation files are written with lower-case digits, the
// form in which the pointer file names them; a file written with
// upper-case digits is found all the same, as names are looked up without
// regard to case.
std::string GenerationName(DWORD number, const char* extension) {
  // Number 10 with "tmp" gives "/index/0000000a.tmp": 19 characters and the terminator, which fits
  // the 32 bytes. A longer directory or extension would be cut off silently by snprintf.
  char name[32];
  std::snprintf(name, sizeof name, "%s%08x.%s", kIndexDir, unsigned(number), extension);
  return name;
}

// Generation numbers run in a ring from 1 to 10: 0 gives 1, 9 gives 10, and 10 gives 1 again.
// Generation 0 is only the state before the first save and never comes back, and a file name is
// reused after ten saves, so a name alone does not identify a generation.
DWORD NextNumber(DWORD number) { return number % 10 + 1; }

// The number of a generation name: the hexadecimal digits after its last "/".
bool NumberOfName(const std::string& name, DWORD* number) {
  // Takes at most eight characters after the last slash and ignores what follows, so
  // "/index/0000000a.tmp" gives 10. Without a slash the text is read from its start, which lets
  // TryPointer pass the bare digits of a pointer file. *number is left alone on failure.
  const size_t slash = name.rfind('/');
  const std::string digits = name.substr(slash == std::string::npos ? 0 : slash + 1, 8);
  if (digits.size() != 8) return false;
  DWORD value = 0;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    value = value * 16 + DWORD(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  *number = value;
  return true;
}

bool NotFoundError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// A generation's id: random, never the zero bytes a failed draw would give.
HRESULT NewDatabaseId(GUID* id) {
  // The id tells apart two generations that have the same number. Data3 is stored low byte first,
  // so its high byte with the version bits is byte 7; the variant bits are at the top of byte 8.
  BYTE bytes[16] = {};
  if (!RtlGenRandom(bytes, sizeof bytes)) return HRESULT_FROM_WIN32(GetLastError());
  bytes[7] = BYTE((bytes[7] & 0x0F) | 0x40);  // version 4, in the GUID's stored layout
  bytes[8] = BYTE((bytes[8] & 0x3F) | 0x80);
  std::memcpy(id, bytes, sizeof *id);
  return S_OK;
}

// How one pointer file turned out.
enum class PointerResult { Valid, NotFound, Damaged, Refused };

// Damaged is the starting result, so TryPointer's early returns for an unusable locator, a failed
// read, a wrong length or a bad digit report it without setting it.
struct PointerRead {
  PointerResult result = PointerResult::Damaged;
  HRESULT refusal = S_OK;
  DWORD error = 0;  // the last error of a failed open
  DWORD number = 0;
  GUID id = UNSET_GUID;
};

// Reads a pointer file whole: 8 hexadecimal digits, then optionally 16 id bytes.
PointerRead TryPointer(IRVFS* vfs, const char* text) {
  PointerRead read;
  ComPtr<IUnknown> locator;
  if (FAILED(MakeLocator(text, locator.Put()))) return read;
  ComPtr<IRVFSFile> file;
  LibraryErrorStack().PushMarker();
  // Cleared so that an error left by an earlier call is not taken for this open's. The value is
  // fetched right after the open, before PopToMarker or another call can change it; FindGeneration
  // needs it to tell a missing file from a busy one.
  SetLastError(0);
  HRESULT hr = vfs->OpenRead(IID_IUnknown, locator.Get(), IID_IRVFSFile, file.PutVoid());
  read.error = GetLastError();
  LibraryErrorStack().PopToMarker();
  if (FAILED(hr)) {
    // A refusal is kept apart from a missing file: otherwise a site that asks for an account could
    // pass for a library that was never saved, and the caller would not learn why the load failed.
    if (IsHttpRefusal(hr)) {
      read.result = PointerResult::Refused;
      read.refusal = hr;
    } else {
      read.result = NotFoundError(read.error) ? PointerResult::NotFound : PointerResult::Damaged;
    }
    return read;
  }
  // One byte more than the longest valid form, so that a longer file shows itself: a file of 30
  // bytes stops at total 25 and is rejected below, while with 24 bytes of room its start would
  // look like a whole pointer.
  BYTE bytes[25] = {};
  ULONG total = 0;
  while (total < sizeof bytes) {
    ULONG got = 0;
    hr = file->Read(bytes + total, ULONG(sizeof bytes - total), &got);
    if (FAILED(hr)) {
      file->Close();
      return read;
    }
    // Keeps total within the buffer even if Read reports more than it was asked for; otherwise the
    // next offset and the remaining size would be wrong.
    if (got > sizeof bytes - total) got = ULONG(sizeof bytes - total);
    total += got;
    // A success code other than S_OK ends the file too, but only after its bytes are counted, so a
    // short last read still contributes its 8 or 24 bytes.
    if (hr != S_OK || got == 0) break;
  }
  file->Close();
  if (total != 8 && total != 24) return read;
  std::string digits(reinterpret_cast<const char*>(bytes), 8);
  if (!NumberOfName(digits, &read.number)) return read;
  // A pointer of 8 bytes is valid without an id. Its id stays UNSET_GUID, which LoadGeneration
  // treats as unknown and never matches against a cache.
  if (total == 24) std::memcpy(&read.id, bytes + 8, sizeof read.id);
  read.result = PointerResult::Valid;
  return read;
}

// A file whose Close makes its bytes durable first.
class CDurableOutFile final : public IWVFSFile, public CObjectBase {
 public:
  // Holds its own reference to the target, so the wrapper may be kept beyond the scope of the
  // caller's pointer.
  explicit CDurableOutFile(IWVFSFile* target) : target_(target) { target_->AddRef(); }
  ~CDurableOutFile() override { target_->Release(); }
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IWVFSFile>(this, riid); }
  HRESULT Write(const BYTE* data, ULONG size) override { return target_->Write(data, size); }
  HRESULT Close() override {
    // The flag is set before the flush, so a second Close returns S_OK and neither flushes nor
    // closes the target again. WriteDatabaseFile relies on this when the database writer has
    // already closed the file.
    if (closed_) return S_OK;
    closed_ = true;
    // The flush must come before the target's Close, as it works on the open file. The target is
    // closed even when the flush fails, and the flush failure is the one returned.
    HRESULT hr = FlushVFSFile(target_);
    const HRESULT closed = target_->Close();
    return FAILED(hr) ? hr : closed;
  }

 private:
  IWVFSFile* target_;
  bool closed_ = false;
};

// Creates (or truncates) a file and writes a database into it; the file is
// durable and closed on success.
HRESULT WriteDatabaseFile(DatabaseVersionRecord* version, IWVFS* vfs, const std::string& name, REFIID rootIid,
                          IUnknown* root) {
  ComPtr<IUnknown> locator;
  HRESULT hr = MakeLocator(name, locator.Put());
  if (FAILED(hr)) return DB_E_NOT_A_LIBRARY;
  ComPtr<IWVFSFile> file;
  hr = vfs->OpenWrite(IID_IUnknown, locator.Get(), FALSE, IID_IWVFSFile, file.PutVoid());
  if (FAILED(hr)) return hr;
  // The writer is handed the wrapper instead of the file, so that whoever closes it first also
  // flushes it. The explicit Close covers a writer that returns without closing, and a write
  // failure takes precedence over a close failure.
  return ComGuard([&] {
    auto durable = ComPtr<CDurableOutFile>::Adopt(new CDurableOutFile(file.Get()));
    HRESULT written = WriteCompressedDatabase(version, IID_IWVFSFile, static_cast<IWVFSFile*>(durable.Get()),
                                              rootIid, root);
    const HRESULT closed = durable->Close();
    file->Close();
    return FAILED(written) ? written : closed;
  });
}

// Flushing a file's bytes does not by itself make its new name lasting, so creations and renames
// are followed by a flush of the directory. Success codes other than S_OK are turned into S_OK.
HRESULT FlushDirectoryOf(IWVFS* vfs, const char* text) {
  ComPtr<IUnknown> locator;
  HRESULT hr = MakeLocator(text, locator.Put());
  if (FAILED(hr)) return hr;
  hr = FlushVFSDirectory(vfs, locator.Get());
  return FAILED(hr) ? hr : S_OK;
}

// Writes one pointer file whole and makes it durable.
HRESULT WritePointer(IWVFS* vfs, const char* text, DWORD number, const GUID& id) {
  ComPtr<IUnknown> locator;
  HRESULT hr = MakeLocator(text, locator.Put());
  if (FAILED(hr)) return hr;
  ComPtr<IWVFSFile> file;
  hr = vfs->OpenWrite(IID_IUnknown, locator.Get(), FALSE, IID_IWVFSFile, file.PutVoid());
  if (FAILED(hr)) return hr;
  // Number 10 becomes the digits "0000000a" followed by the 16 bytes of the id. The terminator
  // that snprintf writes into the ninth place is not copied, because TryPointer accepts exactly 8
  // or 24 bytes.
  BYTE bytes[24];
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", unsigned(number));
  std::memcpy(bytes, digits, 8);
  std::memcpy(bytes + 8, &id, 16);
  hr = file->Write(bytes, sizeof bytes);
  // Nothing is flushed after a failed write, but the file is closed in either case. The earliest
  // failure is returned, since a clean close says nothing about the bytes.
  if (SUCCEEDED(hr)) hr = FlushVFSFile(file.Get());
  const HRESULT closed = file->Close();
  if (FAILED(hr)) return hr;
  return FAILED(closed) ? closed : S_OK;
}

// The provider's own failure is passed on unchanged, so callers can still recognise a refusal with
// IsHttpRefusal.
HRESULT OpenByName(IRVFS* vfs, const std::string& name, IRVFSFile** file) {
  ComPtr<IUnknown> locator;
  HRESULT hr = MakeLocator(name, locator.Put());
  if (FAILED(hr)) return DB_E_NOT_A_LIBRARY;
  return vfs->OpenRead(IID_IUnknown, locator.Get(), IID_IRVFSFile, reinterpret_cast<void**>(file));
}

// Closes the file whether or not the read succeeds, so the caller must not read from it
// afterwards.
HRESULT ReadDatabaseFrom(DatabaseVersionRecord* version, IRVFSFile* file, REFIID rootIid, void** root) {
  HRESULT hr = ReadCompressedDatabase(version, IID_IRVFSFile, file, rootIid, root);
  file->Close();
  return hr;
}

HRESULT CopyIntoCache(DatabaseVersionRecord* version, IRVFS* parent, const std::string& name, IWVFS* cache,
                      IUnknown* cacheLocator, REFIID rootIid, void** root);

// Copies the parent's generation file into the cache and reads it back.
// A copy that fails, or does not read back, leaves no cache file behind.
HRESULT RefreshCache(DatabaseVersionRecord* version, IRVFS* parent, const std::string& name, IWVFS* cache,
                     IUnknown* cacheLocator, REFIID rootIid, void** root) {
  const HRESULT hr = CopyIntoCache(version, parent, name, cache, cacheLocator, rootIid, root);
  if (FAILED(hr)) {
    // The result of the delete is ignored and its records are dropped, so the caller sees the
    // records and the code of the failed copy.
    LibraryErrorStack().PushMarker();
    cache->Delete(IID_IUnknown, cacheLocator);
    LibraryErrorStack().PopToMarker();
  }
  return hr;
}

HRESULT CopyIntoCache(DatabaseVersionRecord* version, IRVFS* parent, const std::string& name, IWVFS* cache,
                      IUnknown* cacheLocator, REFIID rootIid, void** root) {
  ComPtr<IRVFSFile> source;
  HRESULT hr = OpenByName(parent, name, source.Put());
  if (FAILED(hr)) return hr;
  ComPtr<IWVFSFile> target;
  hr = cache->OpenWrite(IID_IUnknown, cacheLocator, FALSE, IID_IWVFSFile, target.PutVoid());
  if (FAILED(hr)) {
    source->Close();
    return hr;
  }
  BYTE piece[kCopyPiece];
  for (;;) {
    ULONG got = 0;
    hr = source->Read(piece, sizeof piece, &got);
    if (FAILED(hr)) break;
    // A count above the size of the piece is cut down, so Write is never given bytes beyond the
    // array.
    if (got > sizeof piece) got = sizeof piece;
    if (got) {
      const HRESULT written = target->Write(piece, got);
      if (FAILED(written)) {
        hr = written;
        break;
      }
    }
    // Bytes that arrive together with an end code are written above before the loop stops. The
    // code is then set to S_OK, so that the steps after the loop see only real failures.
    if (hr != S_OK || got == 0) {
      hr = S_OK;
      break;
    }
  }
  source->Close();
  // The copy is flushed and closed before it is opened for reading, and the database is read from
  // the cache file rather than from the parent's stream. The load therefore succeeds only with a
  // copy that has been read back.
  if (SUCCEEDED(hr)) hr = FlushVFSFile(target.Get());
  const HRESULT closed = target->Close();
  if (FAILED(hr)) return hr;
  if (FAILED(closed)) return closed;
  ComPtr<IRVFSFile> copy;
  hr = cache->OpenRead(IID_IUnknown, cacheLocator, IID_IRVFSFile, copy.PutVoid());
  if (FAILED(hr)) return hr;
  return ReadDatabaseFrom(version, copy.Get(), rootIid, root);
}

// Travels from FindGeneration through LoadGeneration to the handle. `pointer` records which
// pointer file was believed, and a save uses it to decide which one to overwrite last.
struct GenerationRead {
  std::string current, next;
  GUID id = UNSET_GUID;
  DatabasePointer pointer = DatabasePointer::None;
  HRESULT damage = S_OK;  // the current generation did not read; the adjacent one did
};

// Finds the current generation through the pointer files. Sharing
// violations (a writer rewriting a pointer) are waited out a little.
HRESULT FindGeneration(IRVFS* vfs, GenerationRead* out) {
  for (int attempt = 0;; ++attempt) {
    // The primary pointer wins whenever it is valid, even if the secondary names a newer
    // generation. After a save that stopped between its pointers, with the secondary written
    // first, readers thus keep to the old generation.
    PointerRead primary = TryPointer(vfs, kPrimaryPointer);
    if (primary.result == PointerResult::Refused) return primary.refusal;
    PointerRead chosen = primary;
    out->pointer = DatabasePointer::Primary;
    if (primary.result != PointerResult::Valid) {
      chosen = TryPointer(vfs, kSecondaryPointer);
      if (chosen.result == PointerResult::Refused) return chosen.refusal;
      out->pointer = DatabasePointer::Secondary;
    }
    if (chosen.result == PointerResult::Valid) {
      out->current = GenerationName(chosen.number, "db");
      // `next` carries the extension "tmp" because SaveLocked first writes under that name and
      // derives the final ".db" name from it. With pointer 10 the names are "0000000a.db" and
      // "00000001.tmp".
      out->next = GenerationName(NextNumber(chosen.number), "tmp");
      out->id = chosen.id;
      return S_OK;
    }
    if (primary.result == PointerResult::NotFound && chosen.result == PointerResult::NotFound) {
      // A library saved once always has generation 1: only a library never
      // saved is read at generation 0.
      ComPtr<IUnknown> first;
      if (FAILED(MakeLocator(kFirstGeneration, first.Put()))) return DB_E_NOT_A_LIBRARY;
      LibraryErrorStack().PushMarker();
      SetLastError(0);
      // The null result pointer makes this a pure test of existence. If generation 1 is there but
      // both pointers are gone, the library was saved and the current generation cannot be known,
      // so DB_E_NOT_A_LIBRARY is returned instead of the outdated generation 0.
      const HRESULT probe = vfs->OpenRead(IID_IUnknown, first.Get(), IID_IRVFSFile, nullptr);
      const DWORD error = GetLastError();
      LibraryErrorStack().PopToMarker();
      // The code compared here is the value of HTTPVFS_E_CONNECT, which counts as absence like the
      // two file errors. Any other failure proves nothing about generation 1 and does not lead to
      // generation 0.
      if (FAILED(probe) && (NotFoundError(error) || uint32_t(probe) == 0x80040407u)) {
        out->pointer = DatabasePointer::None;
        out->current = GenerationName(0, "db");
        out->next = GenerationName(1, "tmp");
        out->id = UNSET_GUID;
        return S_OK;
      }
      return DB_E_NOT_A_LIBRARY;
    }
    // Both pointers are read afresh on each attempt, because the writer may have changed either.
    // With 10 ms between attempts and at most 100 waits, a lasting sharing violation is given up
    // after about one second; other damage fails at once.
    const bool busy = primary.error == ERROR_SHARING_VIOLATION || chosen.error == ERROR_SHARING_VIOLATION;
    if (!busy || attempt >= 100) return DB_E_NOT_A_LIBRARY;
    Sleep(10);
  }
}

// When the current generation of a library does not read: the generation
// the other pointer names, read into the root, when that pointer is valid
// and names the generation saved just before the current one or just
// after it (a save stopped between its two pointers leaves them so: the
// pointer written first names the new generation, the other the one
// before). The names then are that generation's, the next one past both,
// and the other pointer's. What the attempt pushes is dropped.
HRESULT ReadAdjacentGeneration(DatabaseVersionRecord* version, IRVFS* vfs, REFIID rootIid, void** root,
                               GenerationRead* names) {
  // A library without pointers has no second pointer that could name another generation.
  if (names->pointer == DatabasePointer::None) return E_FAIL;
  const bool primary = names->pointer == DatabasePointer::Primary;
  const PointerRead other = TryPointer(vfs, primary ? kSecondaryPointer : kPrimaryPointer);
  DWORD current = 0;
  if (other.result != PointerResult::Valid || !NumberOfName(names->current, &current) || other.number == current)
    return E_FAIL;
  // With current 5, a pointer to 4 is the one before and a pointer to 6 the one after; through the
  // ring, 10 is the one before 1. A pointer to 3 is refused, since a generation further away is
  // not explained by one interrupted save.
  const bool before = NextNumber(other.number) == current;
  if (!before && NextNumber(current) != other.number) return E_FAIL;
  const std::string adjacent = GenerationName(other.number, "db");
  LibraryErrorStack().PushMarker();
  ComPtr<IRVFSFile> file;
  HRESULT hr = OpenByName(vfs, adjacent, file.Put());
  if (SUCCEEDED(hr)) hr = ReadDatabaseFrom(version, file.Get(), rootIid, root);
  LibraryErrorStack().PopToMarker();
  if (FAILED(hr)) return hr;
  names->current = adjacent;
  // The next save must overwrite neither the generation just read nor its neighbour. With current
  // 5 and other 4 the next is 6; with current 5 and other 6 it is 7.
  names->next = GenerationName(NextNumber(before ? current : other.number), "tmp");
  names->id = other.id;
  // A later save must now treat the other pointer as the one relied on and write it last, because
  // it is the one that names a readable generation.
  names->pointer = primary ? DatabasePointer::Secondary : DatabasePointer::Primary;
  return S_OK;
}

HRESULT LoadGeneration(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, void** root, GUID* id,
                       IUnknown* cacheVfs, IUnknown* cacheLocator, GenerationRead* names, bool adjacentOnDamage = false) {
  // `root` may be null: then only the names are found and no database file is opened, which is
  // enough for comparing generations or taking the lock. `id` is both input and output: the id of
  // the cached copy on entry, that of the refreshed copy on return.
  if (root) *root = nullptr;
  if (!library) return E_INVALIDARG;
  ComPtr<IRVFS> vfs;
  HRESULT hr = library->QueryInterface(IID_IRVFS, vfs.PutVoid());
  if (FAILED(hr)) return hr;
  hr = FindGeneration(vfs.Get(), names);
  if (FAILED(hr)) return hr;
  if (!root) return S_OK;
  ComPtr<IWVFS> cache;
  // A cache is used only when both arguments are given and the provider can write. Otherwise the
  // load falls back to reading straight from the library, without an error.
  if (cacheVfs && cacheLocator) cacheVfs->QueryInterface(IID_IWVFS, cache.PutVoid());
  if (!cache) {
    ComPtr<IRVFSFile> file;
    hr = OpenByName(vfs.Get(), names->current, file.Put());
    if (SUCCEEDED(hr)) hr = ReadDatabaseFrom(version, file.Get(), rootIid, root);
    // The neighbour is tried only for callers that asked for it, and never after a refusal, which
    // says nothing about the file's content. On success the original failure goes into `damage`,
    // so the caller can report it although the load succeeds.
    if (FAILED(hr) && adjacentOnDamage && !IsHttpRefusal(hr) &&
        SUCCEEDED(ReadAdjacentGeneration(version, vfs.Get(), rootIid, root, names))) {
      names->damage = hr;
      return S_OK;
    }
    return hr;
  }
  // Without an id the cache cannot be shown to match the parent, so it is copied anew on each such
  // load.
  const bool hasId = id && !IsEqualGUID(names->id, UNSET_GUID);
  if (hasId && IsEqualGUID(*id, names->id)) {
    ComPtr<IRVFSFile> copy;
    // Failures of the cached copy are not reported, because the copy from the parent that follows
    // can still make the load succeed.
    LibraryErrorStack().PushMarker();
    hr = cache->OpenRead(IID_IUnknown, cacheLocator, IID_IRVFSFile, copy.PutVoid());
    if (SUCCEEDED(hr)) hr = ReadDatabaseFrom(version, copy.Get(), rootIid, root);
    LibraryErrorStack().PopToMarker();
    if (SUCCEEDED(hr)) return hr;
    // A current cache that does not read is copied again.
  }
  hr = RefreshCache(version, vfs.Get(), names->current, cache.Get(), cacheLocator, rootIid, root);
  // The caller's id changes only after the copy was read back. If it changed earlier, a failed
  // refresh would leave an id that claims a cache file which is not there.
  if (SUCCEEDED(hr) && hasId) *id = names->id;
  return hr;
}

// The native root of a library with a backslash appended.
std::string NativeRoot(IWVFS* vfs) {
  // The empty locator stands for the root itself. An empty result means that the provider gave no
  // native path, and SaveWithLock then leaves out its check of the free space.
  ComPtr<IUnknown> empty, path;
  if (FAILED(MakeLocator("", empty.Put())) || FAILED(vfs->GetNativePath(empty.Get(), IID_IRStringData, path.Put())))
    return "";
  std::string text;
  if (FAILED(LocatorTextOf(path.Get(), &text))) return "";
  return text + "\\";
}

// The save of a locked library; *written gets the generation and the id.
HRESULT SaveLocked(DatabaseVersionRecord* version, IWVFS* vfs, REFIID rootIid, IUnknown* root,
                   CDatabaseNames* names, DWORD* writtenNumber, GUID* writtenId) {
  // A handle whose load failed was given no names, so the save stops here before it has touched a
  // file.
  const std::string current = names->CurrentText();
  if (current.empty() || current.size() >= kNameLimit) return E_UNEXPECTED;
  ComPtr<IUnknown> nextName;
  HRESULT hr = names->NextName(IID_IUnknown, nextName.PutVoid());
  if (FAILED(hr)) return hr;
  const std::string temporary = TextOf(nextName.Get());
  // Only the extension changes: "/index/00000006.tmp" becomes "/index/00000006.db". The number
  // read from the same name goes into both pointers, so the file and the pointers agree.
  const size_t dot = temporary.rfind('.');
  DWORD number = 0;
  if (dot == std::string::npos || !NumberOfName(temporary, &number)) return E_UNEXPECTED;
  const std::string target = temporary.substr(0, dot + 1) + "db";
  // Drawn first: without an id nothing is written.
  GUID id{};
  hr = NewDatabaseId(&id);
  if (FAILED(hr)) return hr;

  hr = WriteDatabaseFile(version, vfs, temporary, rootIid, root);
  if (FAILED(hr)) return hr;
  FAULT_POINT("db-tmp-written");
  // A library never saved has no pointer; once its first generation file
  // exists a pointer must name generation 0 until the new one is current.
  // It is made whole beside and renamed into place.
  bool primaryRelied = names->pointer == DatabasePointer::Primary;
  if (names->pointer == DatabasePointer::None) {
    ComPtr<IUnknown> fresh, primary;
    hr = WritePointer(vfs, kNewPointer, 0, UNSET_GUID);
    if (SUCCEEDED(hr) && (FAILED(MakeLocator(kNewPointer, fresh.Put())) ||
                          FAILED(MakeLocator(kPrimaryPointer, primary.Put()))))
      hr = DB_E_NOT_A_LIBRARY;
    if (SUCCEEDED(hr)) hr = vfs->Rename(IID_IUnknown, fresh.Get(), IID_IUnknown, primary.Get());
    if (SUCCEEDED(hr)) hr = FlushDirectoryOf(vfs, kIndexDir);
    if (FAILED(hr)) return hr;
    primaryRelied = true;
  }
  ComPtr<IUnknown> from, to;
  if (FAILED(MakeLocator(temporary, from.Put())) || FAILED(MakeLocator(target, to.Put()))) return DB_E_NOT_A_LIBRARY;
  // The ring brings each name back after ten saves, so a file of that name may still be there from
  // the last round. Usually there is none at first, hence the result is ignored and the records
  // are dropped.
  LibraryErrorStack().PushMarker();
  vfs->Delete(IID_IUnknown, to.Get());
  LibraryErrorStack().PopToMarker();
  // The rename and the flush of the directory come before any pointer is written; otherwise a
  // pointer could name a generation file that does not exist yet.
  hr = vfs->Rename(IID_IUnknown, from.Get(), IID_IUnknown, to.Get());
  if (FAILED(hr)) return hr;
  hr = FlushDirectoryOf(vfs, kIndexDir);
  if (FAILED(hr)) return hr;

  // The pointer readers rely on is written last.
  const bool primaryFirst = !primaryRelied;
  const char* first = primaryFirst ? kPrimaryPointer : kSecondaryPointer;
  const char* second = primaryFirst ? kSecondaryPointer : kPrimaryPointer;
  hr = WritePointer(vfs, first, number, id);
  if (SUCCEEDED(hr)) FAULT_POINT("db-between-pointers");
  if (SUCCEEDED(hr)) hr = WritePointer(vfs, second, number, id);
  if (SUCCEEDED(hr)) hr = FlushDirectoryOf(vfs, kIndexDir);
  if (FAILED(hr)) return hr;
  if (writtenNumber) *writtenNumber = number;
  if (writtenId) *writtenId = id;
  return S_OK;
}

HRESULT SaveWithLock(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, IUnknown* root,
                     IUnknown** lockHandle, DWORD* writtenNumber, GUID* writtenId) {
  // From here on the lock is given up on each return path and *lockHandle becomes null, even when
  // nothing was written. A caller who wants to try again must load the library anew.
  if (!lockHandle) return E_INVALIDARG;
  ComPtr<IWVFS> vfs;
  HRESULT hr = library ? library->QueryInterface(IID_IWVFS, vfs.PutVoid()) : E_INVALIDARG;
  if (SUCCEEDED(hr)) {
    const std::string path = NativeRoot(vfs.Get());
    ULARGE_INTEGER free{};
    // Checked before the first write. If the path or the free space cannot be found out, the save
    // goes on and relies on the writes themselves to fail.
    if (!path.empty() && GetDiskFreeSpaceExA(path.c_str(), &free, nullptr, nullptr) &&
        free.QuadPart < kLibraryMinimumFreeSpace) {
      Push(DB_E_DISK_FULL, EV_DB_DISK_ALMOST_FULL, path.c_str());
      ReleaseLibraryDatabaseLock(lockHandle);
      return DB_E_DISK_FULL;
    }
  }
  // The names belong to the handle and are borrowed, so the lock may be released only after
  // SaveLocked has finished with them.
  CDatabaseNames* names = DatabaseNamesOf(*lockHandle);
  if (SUCCEEDED(hr) && !names) hr = E_INVALIDARG;
  if (SUCCEEDED(hr)) {
    ComPtr<IWHSNode> node;
    // The interface itself is not used here: the query only rejects a missing or unsuitable root
    // before any file is created.
    hr = root ? root->QueryInterface(IID_IWHSNode, node.PutVoid()) : E_INVALIDARG;
  }
  if (SUCCEEDED(hr)) hr = SaveLocked(version, vfs.Get(), rootIid, root, names, writtenNumber, writtenId);
  ReleaseLibraryDatabaseLock(lockHandle);
  if (FAILED(hr)) Push(hr, EV_DB_CANNOT_WRITE);
  return hr;
}

void SetHandleNames(CDatabaseNames* handle, const GenerationRead& read) {
  ComPtr<IUnknown> current, next;
  MakeLocator(read.current, current.Put());
  MakeLocator(read.next, next.Put());
  handle->SetNamesOf(current.Get(), next.Get());
  handle->id = read.id;
  handle->pointer = read.pointer;
  handle->damage = read.damage;
}

// Ignores case, so that "0000000A.db" and "0000000a.db" count as the same generation.
bool SameNames(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

// ---- Handles -----------------------------------------------------------------

CDatabaseNames::~CDatabaseNames() { SetNamesOf(nullptr, nullptr); }

HRESULT CDatabaseNames::CurrentName(REFIID riid, void** out) const {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return current_ ? current_->QueryInterface(riid, out) : E_UNEXPECTED;
}

HRESULT CDatabaseNames::NextName(REFIID riid, void** out) const {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return next_ ? next_->QueryInterface(riid, out) : E_UNEXPECTED;
}

void CDatabaseNames::SetNamesOf(IUnknown* current, IUnknown* next) {
  // The new names are counted before the old ones are released, so passing in the names already
  // held does not destroy them.
  if (current) current->AddRef();
  if (next) next->AddRef();
  if (current_) current_->Release();
  if (next_) next_->Release();
  current_ = current;
  next_ = next;
}

std::string CDatabaseNames::CurrentText() const { return TextOf(current_); }

CDatabaseLockHandle::CDatabaseLockHandle(IUnknown* held) : held_(held) {
  if (held_) held_->AddRef();
}

CDatabaseLockHandle::~CDatabaseLockHandle() {
  if (held_) {
    // A lock file closes here, which ends the lock.
    ComPtr<IWVFSFile> file;
    // `held_` is the lock file after LoadLibraryDatabase, but the provider after
    // ReadLibraryDatabase, so only an object that answers to IWVFSFile is closed.
    if (SUCCEEDED(held_->QueryInterface(IID_IWVFSFile, file.PutVoid()))) file->Close();
    held_->Release();
  }
}

void* CDatabaseLockHandle::FindInterface(REFIID riid) { return FindInterfaceOf<IDatabaseFileInfo>(this, riid); }

HRESULT CDatabaseLockHandle::GetNextName(REFIID riid, void** out) {
  if (out) *out = nullptr;
  // Names are set only after a successful load, so a handle from a failed one answers E_UNEXPECTED
  // and offers no name to write to.
  if (!current_) return E_UNEXPECTED;
  return NextName(riid, out);
}

void* CDatabaseSyncHandle::FindInterface(REFIID riid) {
  return FindInterfaceOf<IWDatabaseFileInfo, IDatabaseFileInfo>(this, riid);
}

CDatabaseNames* DatabaseNamesOf(IUnknown* handle) {
  // The identity of a handle is its IDatabaseFileInfo.
  ComPtr<IDatabaseFileInfo> info;
  if (!handle || FAILED(handle->QueryInterface(IID_IDatabaseFileInfo, info.PutVoid()))) return nullptr;
  // The pointer returned is borrowed: the reference taken by the query ends with this function, so
  // the caller must keep the handle alive. A foreign object that offers the interface gives null
  // through the dynamic_cast.
  return dynamic_cast<CDatabaseNames*>(info.Get());
}

// ---- Functions ---------------------------------------------------------------

HRESULT LoadDatabaseGeneration(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, void** root,
                               REFIID currentIid, void** current, REFIID nextIid, void** next, GUID* id,
                               IUnknown* cacheVfs, IUnknown* cacheLocator) {
  if (current) *current = nullptr;
  if (next) *next = nullptr;
  GenerationRead names;
  // The neighbouring generation is not tried here, so damage to the current one is returned as a
  // failure. No record is pushed for it by this function.
  HRESULT hr = LoadGeneration(version, library, rootIid, root, id, cacheVfs, cacheLocator, &names);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> locator;
  if (current) {
    if (FAILED(MakeLocator(names.current, locator.Put()))) return DB_E_NOT_A_LIBRARY;
    hr = locator->QueryInterface(currentIid, current);
    if (FAILED(hr)) return hr;
  }
  if (next) {
    if (FAILED(MakeLocator(names.next, locator.Put()))) return DB_E_NOT_A_LIBRARY;
    hr = locator->QueryInterface(nextIid, next);
  }
  return hr;
}

HRESULT LoadLibraryDatabase(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, void** root,
                            IUnknown** lockHandle) {
  if (root) *root = nullptr;
  if (lockHandle) *lockHandle = nullptr;
  HRESULT hr = S_OK;
  ComPtr<IWVFS> vfs;
  if (!library || !lockHandle) hr = E_INVALIDARG;
  if (SUCCEEDED(hr)) hr = library->QueryInterface(IID_IWVFS, vfs.PutVoid());
  ComPtr<IUnknown> lockName;
  if (SUCCEEDED(hr) && FAILED(MakeLocator(kLockFile, lockName.Put()))) hr = DB_E_NOT_A_LIBRARY;
  if (SUCCEEDED(hr)) {
    // The existence of the lock file is what marks a library. Testing it first keeps the OpenWrite
    // below, which creates missing files, from leaving a lock file in a place that is no library.
    const HRESULT probe = vfs->OpenRead(IID_IUnknown, lockName.Get(), IID_IRVFSFile, nullptr);
    if (FAILED(probe)) hr = IsHttpRefusal(probe) ? probe : DB_E_NOT_A_LIBRARY;
  }
  ComPtr<IWVFSFile> lockFile;
  // Holding this file open for writing is the lock. Any failure to open it is reported as
  // DB_E_LOCKED, whatever the cause.
  if (SUCCEEDED(hr) &&
      FAILED(vfs->OpenWrite(IID_IUnknown, lockName.Get(), FALSE, IID_IWVFSFile, lockFile.PutVoid())))
    hr = DB_E_LOCKED;
  if (SUCCEEDED(hr)) {
    hr = ComGuard([&] {
      auto handle = ComPtr<CDatabaseLockHandle>::Adopt(new CDatabaseLockHandle(lockFile.Get()));
      GenerationRead names;
      // Read only after the lock is held, so that the names cannot go out of date through another
      // writer that takes the same lock. The handle is given out even when this read fails, so the
      // caller must release it in that case too.
      HRESULT read = LoadGeneration(version, library, rootIid, root, nullptr, nullptr, nullptr, &names, true);
      if (SUCCEEDED(read)) SetHandleNames(handle.Get(), names);
      // The damage is reported as a failed load is, and the load goes on.
      if (FAILED(names.damage)) Push(names.damage, EV_DB_CANNOT_LOCK_READ);
      *lockHandle = static_cast<IDatabaseFileInfo*>(handle.Detach());
      return read;
    });
  }
  if (FAILED(hr)) Push(hr, EV_DB_CANNOT_LOCK_READ);
  return hr;
}

HRESULT SaveLibraryDatabase(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, IUnknown* root,
                            IUnknown** lockHandle) {
  return SaveWithLock(version, library, rootIid, root, lockHandle, nullptr, nullptr);
}

HRESULT CreateLibraryDatabase(IUnknown* library, REFIID rootIid, IUnknown* root) {
  if (!library) return E_INVALIDARG;
  ComPtr<IWVFS> vfs;
  HRESULT hr = library->QueryInterface(IID_IWVFS, vfs.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> lockName, index;
  if (FAILED(MakeLocator(kLockFile, lockName.Put())) || FAILED(MakeLocator(kIndexDir, index.Put())))
    return DB_E_NOT_A_LIBRARY;
  // A missing lock file is the expected case here, so the records of the probe are dropped.
  LibraryErrorStack().PushMarker();
  const HRESULT probe = vfs->OpenRead(IID_IUnknown, lockName.Get(), IID_IRVFSFile, nullptr);
  LibraryErrorStack().PopToMarker();
  if (SUCCEEDED(probe)) return DB_E_EXISTS;
  hr = vfs->CreateDirectory(IID_IUnknown, index.Get());
  // An index directory that is already there also counts as an existing library, which keeps its
  // generation 0 from being overwritten below.
  if (hr == VFS_S_DIRECTORY_PRESENT) return DB_E_EXISTS;
  if (FAILED(hr)) return hr;
  DatabaseVersionRecord record{2, 2, 1};
  // A new library has generation 0 and no pointer files, the state FindGeneration recognises by
  // the absence of both pointers and of generation 1.
  hr = WriteDatabaseFile(&record, vfs.Get(), GenerationName(0, "db"), rootIid, root);
  if (SUCCEEDED(hr)) hr = FlushDirectoryOf(vfs.Get(), kIndexDir);
  if (FAILED(hr)) return hr;
  ComPtr<IWVFSFile> lockFile;
  // The lock file comes last: LoadLibraryDatabase demands it, so a creation that stops earlier
  // leaves nothing that it would open as a library. Its name lies in the root, hence the flush of
  // the empty locator.
  hr = vfs->OpenWrite(IID_IUnknown, lockName.Get(), FALSE, IID_IWVFSFile, lockFile.PutVoid());
  if (FAILED(hr)) return hr;
  hr = lockFile->Close();
  if (SUCCEEDED(hr)) hr = FlushDirectoryOf(vfs.Get(), "");
  return hr;
}

HRESULT ReleaseLibraryDatabaseLock(IUnknown** lockHandle) {
  if (lockHandle && *lockHandle) {
    (*lockHandle)->Release();
    *lockHandle = nullptr;
  }
  return S_OK;
}

HRESULT ReadLibraryDatabase(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, void** root,
                            IUnknown** handle) {
  if (root) *root = nullptr;
  if (handle) *handle = nullptr;
  ComPtr<IWVFS> vfs;
  HRESULT hr = library && handle ? library->QueryInterface(IID_IWVFS, vfs.PutVoid()) : E_INVALIDARG;
  if (SUCCEEDED(hr)) {
    hr = ComGuard([&] {
      // The handle keeps a reference to the provider and takes no lock, so another process may
      // save while it exists. Unlike in LoadLibraryDatabase, a failed read gives out no handle.
      auto made = ComPtr<CDatabaseLockHandle>::Adopt(new CDatabaseLockHandle(vfs.Get()));
      GenerationRead names;
      HRESULT read = LoadGeneration(version, library, rootIid, root, nullptr, nullptr, nullptr, &names, true);
      if (FAILED(read)) return read;
      if (FAILED(names.damage)) Push(names.damage, EV_DB_CANNOT_READ);
      SetHandleNames(made.Get(), names);
      *handle = static_cast<IDatabaseFileInfo*>(made.Detach());
      return read;
    });
  }
  if (FAILED(hr)) Push(hr, EV_DB_CANNOT_READ);
  return hr;
}

HRESULT IsSameLibraryDatabase(IUnknown* library, IUnknown* handle, BOOL* same, BOOL* failed) {
  if (same) *same = FALSE;
  if (failed) *failed = FALSE;
  if (!handle) return S_OK;
  CDatabaseNames* earlier = DatabaseNamesOf(handle);
  ComPtr<IUnknown> now;
  // With a null root only the pointers are read, so the comparison does not load a database.
  HRESULT hr = ReadLibraryDatabase(nullptr, library, IID_IRHSNode, nullptr, now.Put());
  if (FAILED(hr)) {
    if (failed) *failed = TRUE;
    return hr;
  }
  CDatabaseNames* latest = DatabaseNamesOf(now.Get());
  // Both parts are needed: after ten saves the name is the same again and only the id differs. A
  // handle of another kind leaves *same at FALSE with S_OK.
  if (same && earlier && latest)
    *same = SameNames(latest->CurrentText(), earlier->CurrentText()) && IsEqualGUID(latest->id, earlier->id);
  return S_OK;
}

HRESULT SyncReadLibraryDatabase(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, void** root,
                                IUnknown** syncHandle) {
  if (root) *root = nullptr;
  if (!syncHandle) return E_INVALIDARG;
  HRESULT hr = S_OK;
  // A handle made here stays with the caller even if the load below fails. A handle passed in is
  // used again: its names are replaced on success and kept on failure.
  if (!*syncHandle) hr = ComGuard([&] {
    *syncHandle = static_cast<IWDatabaseFileInfo*>(new CDatabaseSyncHandle);
    return S_OK;
  });
  CDatabaseNames* handle = SUCCEEDED(hr) ? DatabaseNamesOf(*syncHandle) : nullptr;
  if (SUCCEEDED(hr) && !handle) hr = E_INVALIDARG;
  GenerationRead names;
  if (SUCCEEDED(hr)) hr = LoadGeneration(version, library, rootIid, root, nullptr, nullptr, nullptr, &names, true);
  if (SUCCEEDED(hr)) SetHandleNames(handle, names);
  if (SUCCEEDED(hr) && FAILED(names.damage)) Push(names.damage, EV_DB_CANNOT_SYNC_READ);
  if (FAILED(hr)) Push(hr, EV_DB_CANNOT_SYNC_READ);
  return hr;
}

HRESULT SyncSaveLibraryDatabase(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, IUnknown* root,
                                IUnknown* syncHandle, BOOL* lockFailed, BOOL* changed) {
  if (lockFailed) *lockFailed = FALSE;
  if (changed) *changed = FALSE;
  CDatabaseNames* tool = DatabaseNamesOf(syncHandle);
  HRESULT hr = tool ? S_OK : E_INVALIDARG;
  ComPtr<IUnknown> lock;
  if (SUCCEEDED(hr)) {
    // Takes the lock and finds the current names without reading the database. *lockFailed is set
    // for any failure of this step, not only for a lock held by someone else.
    hr = LoadLibraryDatabase(nullptr, library, rootIid, nullptr, lock.Put());
    if (FAILED(hr) && lockFailed) *lockFailed = TRUE;
  }
  if (SUCCEEDED(hr)) {
    CDatabaseNames* locked = DatabaseNamesOf(lock.Get());
    // The lock was not held since the tool's read, so another save may have come between. Writing
    // then would discard that save, so the call ends with E_UNEXPECTED and *changed tells the
    // caller to read again.
    if (!locked || !SameNames(locked->CurrentText(), tool->CurrentText()) || !IsEqualGUID(locked->id, tool->id)) {
      if (changed) *changed = TRUE;
      hr = E_UNEXPECTED;
    }
  }
  if (SUCCEEDED(hr)) {
    DWORD number = 0;
    GUID id = UNSET_GUID;
    // SaveWithLock releases the handle it is given, so the reference is detached first; if `lock`
    // kept it, it would be released twice.
    IUnknown* handle = lock.Detach();
    hr = SaveWithLock(version, library, rootIid, root, &handle, &number, &id);
    if (SUCCEEDED(hr)) {
      GenerationRead names;
      names.current = GenerationName(number, "db");
      names.next = GenerationName(NextNumber(number), "db");
      names.id = id;
      names.pointer = DatabasePointer::Primary;
      // The tool's handle moves on to the generation just written, so a further save through it is
      // not taken for a change by someone else. After a failed save it keeps its old names.
      SetHandleNames(tool, names);
    }
  }
  // Ends the lock when the comparison failed; after a save attempt `lock` is already empty.
  lock.Reset();
  if (FAILED(hr)) Push(hr, EV_DB_CANNOT_LOCK_WRITE);
  return hr;
}

HRESULT LoadParentIndexFile(DatabaseVersionRecord* version, IUnknown* parent, REFIID rootIid, void** root, GUID* id,
                            IUnknown* cacheVfs, IUnknown* cacheLocator) {
  GenerationRead names;
  // Damage to the current generation is not made good from its neighbour here, so a child library
  // either gets the generation the parent names or an error.
  HRESULT hr = LoadGeneration(version, parent, rootIid, root, id, cacheVfs, cacheLocator, &names);
  if (FAILED(hr)) Push(hr, EV_DB_CANNOT_READ);
  return hr;
}

PointerFileState ReadPointerFile(IUnknown* library, const char* locator) {
  PointerFileState state;
  ComPtr<IRVFS> vfs;
  if (!library || FAILED(library->QueryInterface(IID_IRVFS, vfs.PutVoid()))) return state;
  const PointerRead read = TryPointer(vfs.Get(), locator);
  // A damaged or refused pointer file counts as found but not valid; only a definite "not found"
  // clears `found`. The number and the id mean something only while `valid` is true.
  state.found = read.result != PointerResult::NotFound;
  state.valid = read.result == PointerResult::Valid;
  state.generation = read.number;
  state.id = read.id;
  return state;
}
