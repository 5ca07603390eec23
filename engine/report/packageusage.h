// The questions the engine's reports ask about a package of the library's
// multi-CID index: which of its attributes belong to the set listed in the
// package headings, whether the library uses it, and whether a used
// package was withdrawn by the parent or is not subscribed. Each reads the
// index and the package through their interfaces only, changes nothing and
// pushes no record.
#pragma once

#include <string>

#include "index/indexenums.h"
#include "index/indexinterfaces.h"

// The attributes set whose attribute names make a package's version text.
inline constexpr GUID kPackageHeadingAttributesSet = MakeGuid("{E2BF5A06-9B4C-11D3-B0C7-00105A305A2B}");

// The object's name as multibyte text: the best variant of its
// translatable string.
HRESULT IndexObjectName(IIndexObject* object, std::string* text);
// Appends the names of the package's attributes in that set, joined by
// ", ": S_OK when a name was appended, S_FALSE when none; the failure of
// finding the set or of the package's attribute query.
HRESULT ListPackageAttributes(IMCIndex* index, IPackage* package, std::string* text);
// Appends the names (as multibyte text) of the objects the enumerator
// gives, joined by ", "; an object whose name cannot be read is passed
// over. S_OK when the walk ended normally after at least one name, else the
// answer that ended the walk (S_FALSE for none). *count, when given, is the
// number of names appended.
HRESULT JoinObjectNames(IIndexObjectEnum* objects, std::string* text, ULONG* count);
// The last package of the base chain (the package itself without a base);
// E_UNEXPECTED for a null package.
HRESULT GetRootBasePackage(IPackage* package, IPackage** root);
// *inCid: a CID record of the index with record flag 1 clear deploys the
// package. S_FALSE and false for a null index.
HRESULT IsPackageInCID(IMCIndex* index, IPackage* package, BOOL* inCid);
// A package of the index with record flag 1 clear, not an extension and
// customised (0x10) has this package as its base.
BOOL IsBaseOfPackage(IMCIndex* index, IPackage* package);
// In a CID, the base of such a package, or published (0x40).
BOOL IsPackageUsed(IMCIndex* index, IPackage* package);
// Used and unsupported (0x80).
BOOL IsUsedButUnsupported(IMCIndex* index, IPackage* package);
// The root of its base chain supported, no package built on it, not
// subscribed, and published or in a CID.
BOOL IsUsedButNotSubscribed(IMCIndex* index, IPackage* package);
