// For the installer's tests: small packages made in memory.
#pragma once

#include <string>

#include "platform/crypto/sealing.h"
#include "platform/msi/engine/package.h"
#include "platform/testing/files.h"

// Builds packages in memory whose digests agree with their contents: file and module rows alike
// are hashed from the very bytes they carry. Rows refer to each other by key text, so a file names
// its folder's key and a call names the module's. The small package holds no calls and no module;
// a test that adds a call needs the module row with it.
inline std::string Sha256Bytes(const std::string& bytes) {
  BYTE digest[kSha256Bytes];
  CryptoSha256(bytes, digest);
  // The length is given because a raw digest may hold zero bytes, where a C string would end.
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

inline PackageFile MakeFile(const char16_t* key, const char16_t* directory, const char16_t* name, uint32_t mode,
                            const std::string& bytes) {
  return PackageFile{key, directory, name, mode, Sha256Bytes(bytes), bytes};
}

// The module of the test actions, as a package holds it.
inline PackageBinary TestActionsBinary() {
  const std::string bytes = testsupport::ReadWholeFile(TESTACTIONS_PATH);
  return PackageBinary{u"TestActions", Sha256Bytes(bytes), bytes};
}

inline PackageCustomAction CallAction(const char16_t* action, const char16_t* entry,
                                      PackageCustomAction::Run run = PackageCustomAction::Run::Immediate,
                                      const char16_t* data = u"", bool stops = true, bool hidden = false) {
  PackageCustomAction a;
  a.action = action;
  a.kind = PackageCustomAction::Kind::Call;
  a.source = u"TestActions";
  a.target = entry;
  a.run = run;
  a.stops = stops;
  a.data = data;
  a.hidden = hidden;
  return a;
}

// A product with one folder of two files: "[INSTALLDIR]" made 0750, "tool"
// (0755) and "notes.txt" (0644) in it.
inline Package SmallPackage() {
  Package p;
  p.properties = {{u"ProductCode", u"{0B5D2C1E-7A44-4F0C-9E61-3D2A8B6F9C10}", u"", false},
                  {u"ProductName", u"Small product", u"", false},
                  {u"INSTALLDIR", u"C:\\Program Files\\Small\\", u"", false}};
  p.directories = {{u"INSTALLDIR", u"[INSTALLDIR]", 0750, u""}};
  p.files = {MakeFile(u"tool", u"INSTALLDIR", u"tool", 0755, "#!/bin/sh\nexit 0\n"),
             MakeFile(u"notes", u"INSTALLDIR", u"notes.txt", 0644, "notes\n")};
  // Folders are numbered before the files that go into them; removal takes the files first, since
  // a folder must be empty to be removed.
  p.installSequence = {{100, u"CreateFolders", u""}, {200, u"InstallFiles", u""}};
  p.removeSequence = {{100, u"RemoveFiles", u""}, {200, u"RemoveFolders", u""}};
  return p;
}
