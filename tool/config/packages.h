// The package records that the packages, the customised packages and the
// CIDs share.
#pragma once

#include "index/indexinterfaces.h"
#include "platform/com/comptr.h"
#include "tool/xml/xmlmodel.h"

// The record of a package: its name; its version, the names of its
// attributes in the versions set joined with ", "; its MCIDID; the MCIDID
// of the root of its base chain (its own without a base; a chain that
// loops or runs too deep fails); its subscribed and published flags.
HRESULT DescribePackage(IMCIndex* index, IPackage* package, CXmlPackage* record);
// The package of the index with that MCIDID; a failure when there is none.
HRESULT FindPackage(IMCIndex* index, REFGUID id, ComPtr<IPackage>* package);
