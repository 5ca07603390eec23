// What the converters share: the values of settings nodes read without
// leaving empty children behind, the texts of the database (8-bit text of
// the ANSI code page) as the file's UTF-16 and back, and the names of
// index objects.
#pragma once

#include <string>
#include <string_view>

#include "index/indexinterfaces.h"
#include "platform/com/comptr.h"

// A value under key: S_OK with it; S_FALSE with the fallback when there is
// no such child, or it holds no value of that type. Nothing is created.
HRESULT ReadU8(IUnknown* node, LONG key, BYTE fallback, BYTE* value);
HRESULT ReadU16(IUnknown* node, LONG key, WORD fallback, WORD* value);
HRESULT ReadU32(IUnknown* node, LONG key, DWORD fallback, DWORD* value);
// The text of the string object under key (empty when there is none).
HRESULT ReadText(IUnknown* node, LONG key, std::u16string* text);
// Stores the text as a string object under key; E_INVALIDARG when the ANSI
// code page cannot hold it.
HRESULT WriteText(IUnknown* node, LONG key, std::u16string_view text);

// The database's 8-bit text and the file's texts.
std::u16string WideOf(std::string_view ansi);
// False when the ANSI code page cannot hold every character.
bool AnsiOf(std::u16string_view text, std::string* ansi);

// The name of an index object (empty when it has none).
HRESULT NameOfObject(IIndexObject* object, std::u16string* name);
// Gives the object a name, or a description, in the form the index keeps
// them (a translatable string with one variant).
HRESULT SetNameOfObject(IIndexObject* object, std::u16string_view name);
HRESULT SetDescriptionOfObject(IIndexObject* object, std::u16string_view description);
// The MCIDID (GUID_NULL while it is unset).
GUID IdOfObject(IIndexObject* object);
