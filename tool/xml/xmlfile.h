// Loading and saving a configuration file as a whole.
#pragma once

#include <string>
#include <string_view>

#include "tool/xml/xmlmodel.h"

// The largest file the tool reads or writes: a bound of its own, since
// configurations with many CIDs outgrow the bound of the package files.
constexpr DWORD kXmlConfigurationMaxBytes = 64u << 20;

// What a save answers when its output cannot be opened.
constexpr HRESULT kXmlSaveCannotOpen = MakeHr(0x80070003u);

// Reads the file at `path` (a Windows or a native path) into *library.
// Messages: "Could not open SNF file: <path>" when it does not open (its
// Win32 error is answered); "Could not parse XML file: <path>" when it does
// not load: not well-formed, a document type declaration, larger than
// 64 MiB, nested deeper than 64 (the XML_E code is answered); then those of
// the sections. S_OK when every section read; E_FAIL when one or more
// failed (CXmlLibrary::Failed tells which; the others are read). The
// passphrase opens the sealed passwords.
HRESULT LoadXmlConfiguration(std::u16string_view path, std::u16string_view passphrase, CXmlLibrary* library,
                             const XmlMessageSink& sink = XmlStandardOutput());

// The bytes of the file for the model: the header line, then every line,
// each ending in CR LF, in UTF-8; passwords sealed under the passphrase, or
// left out when it is empty. A value the file cannot hold fails with its
// message (E_INVALIDARG), and so does a file larger than 64 MiB (0x800700DF),
// which the tool could not read back.
HRESULT WriteXmlConfiguration(const CXmlLibrary& library, std::u16string_view passphrase, std::string* bytes,
                              const XmlMessageSink& sink = XmlStandardOutput());

// Writes those bytes at `path`: into a new temporary file of mode 0600 in
// the same directory, flushed to the disk, then renamed over the path. An
// output that cannot be opened answers kXmlSaveCannotOpen, a later failure
// its Win32 error; either way the file at the path is as it was, and no
// temporary is left.
HRESULT SaveXmlConfiguration(std::u16string_view path, const CXmlLibrary& library, std::u16string_view passphrase,
                             const XmlMessageSink& sink = XmlStandardOutput());
