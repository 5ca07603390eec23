// Whole files for the tests: what a test compares a written file with.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The bytes of the file at path; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// The same into *bytes; false when the file cannot be opened.
bool ReadWholeFile(const std::string& path, std::string* bytes);
// The bytes of the file at path as a byte array; empty when it cannot be read.
std::vector<unsigned char> ReadFileBytes(const std::string& path);

}  // namespace testsupport
