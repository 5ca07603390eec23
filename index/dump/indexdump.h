// The text form of a library index that "mcidx dump" prints, and the
// reading and writing of indexes in object-tree files.
#pragma once

#include <cstdio>
#include <string>

#include "index/indexinterfaces.h"
#include "platform/com/comptr.h"

// The index held by the unsealed object-tree file at path: a multi-CID
// index with its class id, or an object database (the stream form of an
// index, as the library's own files keep it), which a new index is opened
// on. A file that cannot be opened answers HRESULT_FROM_WIN32 of the error;
// a file that holds the null object 0x80040503, another object
// E_NOINTERFACE.
HRESULT ReadIndexFile(const char* path, ComPtr<IMCIndex>* index);
// The same for the bytes of such a file.
HRESULT ReadIndexBytes(const BYTE* data, size_t size, ComPtr<IMCIndex>* index);
// Writes index as an unsealed object-tree file at path (replacing it).
HRESULT WriteIndexFile(const char* path, IMCIndex* index);

// Prints the eight root lists in their declared order (attributes,
// attribute sets, components, files, distributions, packages, schedules,
// schedule sets): a line "NAME: COUNT" per list, then one line per object
// in record-id order, indented by two spaces:
//   ID MCIDID rollout=N recflags=0xXXXXXXXX name=TEXT ...
// followed by what the kind adds:
//   attribute set  type=N attributes=[IDS]
//   component      path=TEXT files=[IDS] attributes=[IDS]
//   file           location=TEXT size=N checksum=HEX flags=LADV
//   distribution   path=TEXT mode=N checksum1=HEX package=ID
//   package        flags=ELSFCKPU base=ID extensions=[IDS] expr=[...] components=[IDS]
// An unset MCIDID, text, checksum or object prints as "-", a clear flag
// letter as "-". Texts are in double quotes with quotes, backslashes and
// bytes outside printable ASCII escaped (\xHH). The expression lists its
// values in order: "hdr" for the header, and, or, xor, not, true, false for
// the operators, attribute record ids for the operands. Nothing is printed
// when reading the index fails.
HRESULT PrintIndex(IMCIndex* index, FILE* out);

// A text in double quotes, escaped as PrintIndex prints texts.
std::string QuotedText(const std::string& text);
