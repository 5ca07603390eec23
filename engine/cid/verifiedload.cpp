/*
 * Loads a library only if the MD5 of its bytes matches the expected one. Hashing and loading both
 * use the same in-memory image, so a file changed on disk in between cannot slip in. Each path
 * that obtained an image frees it before returning.
 */
#include "engine/cid/verifiedload.h"

#include <cstring>

#include "platform/types/lasterror.h"
#include "storage/util/md5.h"

namespace {

void Md5Of(const BYTE* bytes, uint64_t size, BYTE digest[16]) {
  CMd5Digest md5;
  md5.Init();
  constexpr uint64_t kChunk = 1u << 20;
  for (uint64_t done = 0; done < size;) {
    // Pieces of at most 1 MiB keep the cast to ULONG lossless; 2.5 MiB goes in as 1048576, 1048576
    // and 524288 bytes.
    const uint64_t n = size - done < kChunk ? size - done : kChunk;
    md5.Update(bytes + done, ULONG(n));
    done += n;
  }
  ULONG written = 0;
  md5.Final(digest, 16, &written);
}

}  // namespace

VerifiedLoad LoadVerifiedLibrary(const char* path, const BYTE* expected, HMODULE* module, DWORD* error) {
  DWORD ignored = 0;
  if (!error) error = &ignored;
  *error = 0;
  *module = nullptr;
  if (!path || !*path) return VerifiedLoad::kNoPath;
  Win32ModuleImage* image = Win32ReadModuleImage(path);
  if (!image) {
    *error = GetLastError();
    return VerifiedLoad::kUnreadable;
  }
  if (!expected) {
    Win32FreeModuleImage(image);
    return VerifiedLoad::kUnchecked;
  }
  BYTE actual[16] = {};
  uint64_t size = 0;
  const BYTE* bytes = Win32ModuleImageBytes(image, &size);
  Md5Of(bytes, size, actual);
  if (std::memcmp(expected, actual, 16) != 0) {
    Win32FreeModuleImage(image);
    return VerifiedLoad::kMismatch;
  }
  *module = Win32LoadModuleImage(image);
  // Read before the image is freed, which could overwrite the last error.
  if (!*module) *error = GetLastError();
  Win32FreeModuleImage(image);
  return *module ? VerifiedLoad::kLoaded : VerifiedLoad::kNotLoaded;
}
