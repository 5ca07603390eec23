// The bzip2 library's own compressor, for the tests of the decoders: the
// streams they must read are made by the library they stand beside.
#pragma once

#include <bzlib.h>

#include <vector>

namespace referencetest {

// data compressed whole at the block size level (1 to 9, 100 000 bytes
// each) into *packed; false when the library refuses.
inline bool Bzip2Compress(const std::vector<unsigned char>& data, int level, std::vector<unsigned char>* packed) {
  packed->resize(data.size() + data.size() / 50 + 1000);
  unsigned size = unsigned(packed->size());
  char none = 0;
  char* source = data.empty() ? &none : reinterpret_cast<char*>(const_cast<unsigned char*>(data.data()));
  const int result =
      BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed->data()), &size, source, unsigned(data.size()), level, 0, 30);
  packed->resize(result == BZ_OK ? size : 0);
  return result == BZ_OK;
}

}  // namespace referencetest
