// The files of the computer's secrets: <root>/secrets, a directory of mode
// 0700 owned by the account that runs the services, every file in it of
// mode 0600 and written atomically. Whatever keeps credentials or their
// verifiers keeps them here, never in the registry or a log.
#pragma once

#include <cstddef>
#include <string>

enum class SecretsResult { Ok, Denied, Failed, Missing };

// The directory, made 0700 when missing (and made 0700 again when it is
// wider); Denied when another account owns it or this one cannot use it.
SecretsResult SecretsPrepareDirectory(std::string* dir);

// Writes `name` in `dir`: a 0600 temporary file, fsync, rename, fsync of
// the directory. Denied when the temporary cannot be made, Failed when a
// later step fails (nothing of the new content is then left).
SecretsResult SecretsWriteFile(const std::string& dir, const std::string& name, const void* data, size_t size);

// Removes `name` from `dir` and syncs the directory: Missing when it does
// not exist, Denied when it cannot go, Failed when the sync fails.
SecretsResult SecretsRemoveFile(const std::string& dir, const std::string& name);

// Reads `name` from `dir`: a regular file, not a link, of at most maxBytes.
// Missing when it does not exist, Failed when it is larger or unreadable.
SecretsResult SecretsReadFile(const std::string& dir, const std::string& name, size_t maxBytes, std::string* data);

// An exclusive lock on a lock file of the directory, across processes,
// held while the object lives: it serialises read-modify-write of a file.
class SecretsLock {
 public:
  SecretsLock(const std::string& dir, const std::string& lockName);
  ~SecretsLock();
  SecretsLock(const SecretsLock&) = delete;
  SecretsLock& operator=(const SecretsLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};
