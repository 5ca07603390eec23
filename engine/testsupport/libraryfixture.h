// Library directories for the engine's tests, its driver and its end-to-end
// scripts: a database made with CreateLibraryDatabase around an index that
// the package definition compiler builds from a small text, the package
// files that text names, and parent settings that point at other such
// directories.
#pragma once

#include <string>
#include <vector>

#include "engine/testsupport/keymaterial.h"
#include "platform/com/comptr.h"
#include "platform/types/hresult.h"

namespace enginetest {

// One file of the library, written before the definition text is
// compiled. The location is below the library directory, with "/".
struct FixtureFile {
  std::string location;
  std::string content;
};

// One set of parent settings (store node 1 -> 1 for the first, 1 -> 2 for
// the second): kind 2 with the parent directory's path.
struct FixtureParent {
  unsigned kind = 2;
  std::string path;
};

struct LibraryPlan {
  // Package definition text. "@LIB@" stands for the library directory, so
  // CreateGUIDFromFile("@LIB@/scanner/setup.dll") names a written file.
  std::string pdl;
  std::vector<FixtureFile> files;
  std::vector<FixtureParent> parents;
  // Saves after the creation: each writes the next generation file, so
  // ten reach "0000000a.db" and one more wraps to "00000001.db".
  int saves = 0;
};

// Makes the library in directory (created when missing; a native absolute
// path or a Windows path of the path layer). Files that verify against
// their index entry (size, and MD5 when the entry has a checksum) are
// marked as in the library. S_OK, or the first failure.
HRESULT BuildLibrary(const std::string& directory, const LibraryPlan& plan);

// What a marking found: the files of the index and how many of them were
// marked, and one line for each file that was not: "LOCATION (NAME): WHY",
// WHY one of "not in the library", "size N, the index says M", "checksum
// differs", "no location".
struct MarkReport {
  size_t listed = 0;
  size_t marked = 0;
  std::vector<std::string> lacking;
};

// Marks, in the library's current database, the index files whose copy in
// the directory verifies (size, and MD5 when the entry has a checksum),
// and saves a new generation; report (when given) receives what it found.
HRESULT MarkLibraryFiles(const std::string& directory, MarkReport* report = nullptr);

// Saves the library's current tree `count` times under its lock.
HRESULT SaveGenerations(const std::string& directory, int count);

// A compiled index of the definition text (for parents read through an
// override and for tests that build a store by hand).
HRESULT CompileIndex(const std::string& pdl, const std::string& directory, IUnknown** index);

// The scheduler's credential store as its account manager writes it and
// the engine reads it (engine/logon/credentials.h): the key material in
// (StoreKeyMaterial, engine/testsupport/keymaterial.h)
// the secrets store, and each account under the Secure key, its password
// the UTF-16 text with its NUL encrypted with the RC2 key derived from the
// MD5 of the material (empty when it cannot be made).
std::vector<BYTE> EncryptStoredPassword(const std::string& material, const std::u16string& password);
HRESULT StoreAccount(const std::string& subKey, const std::u16string& user, const std::vector<BYTE>& password);
// An account stored under its number with the material the store holds,
// which is made (random) when there is none yet.
HRESULT StoreAccountWithStoredMaterial(DWORD number, const std::u16string& user, const std::u16string& password);

// A string object of the text, as the engine takes paths and locators.
ComPtr<IUnknown> StringObject(const std::string& text);

// The MD5 digest of the bytes in the GUID form CreateGUIDFromFile gives
// ("{XXXXXXXX-...}").
std::string Md5Guid(const std::string& bytes);
// The same 16 bytes as they lie in memory.
void Md5Bytes(const std::string& bytes, BYTE out[16]);

}  // namespace enginetest
