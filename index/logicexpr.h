// The logic expressions of packages: arrays of u32 values in postfix order
// over attribute ids, and the evaluator.
//
// Two forms of one expression exist. In the external form the operands are
// attribute record ids; the package is given and gives that form, and the
// evaluator reads it. In the stored form the operands are link keys of the
// package's own record, each linking to the attribute's record; the package
// keeps, saves and loads that form. Operators are the same in both.
#pragma once

#include <vector>

#include "platform/com/comptr.h"
#include "storage/arrays/arrays.h"
#include "storage/db/dbinterfaces.h"

// Must be the first element. A later element of this value is the operand
// marker that compiled expressions put before each operand: it is kept as
// it stands in both forms and does nothing in an evaluation, so that
// {H, a, b, AND} and {H, a, H, b, AND} mean the same. On purpose, this
// follows what the package definition compiler writes, not a reading in
// which a later header is an operand of its own.
inline constexpr DWORD LOGIC_HEADER = 0xFFFFFFB0u;
inline constexpr DWORD LOGIC_AND = 0xFFFFFF01u;
inline constexpr DWORD LOGIC_OR = 0xFFFFFF02u;
inline constexpr DWORD LOGIC_XOR = 0xFFFFFF03u;
inline constexpr DWORD LOGIC_NOT = 0xFFFFFF04u;
inline constexpr DWORD LOGIC_TRUE = 0xFFFFFF07u;
inline constexpr DWORD LOGIC_FALSE = 0xFFFFFF08u;

// The six operators.
bool IsLogicOperator(DWORD value);
// Neither an operator nor the marker: an attribute id (external form) or
// a link key (stored form); 0xFFFFFF05 and 0xFFFFFF06 among them.
bool IsLogicOperand(DWORD value);

// A new stored-form array (unsorted, duplicates allowed) from an external
// one: every operand gets a link of record of its own (key 0 asked: the
// record picks it), also when one id occurs twice. E_INVALIDARG for a null
// expression or out pointer, E_UNEXPECTED for an empty expression or one
// that does not start with LOGIC_HEADER. A failure removes the links made.
HRESULT ImportLogicExpr(IHSDataBaseRecord* record, IUnknown* expression, REFIID riid, void** ppv);
// A new external-form array from a stored one: each key is turned into
// the id record links under it; a key without a link is E_UNEXPECTED.
HRESULT ExportLogicExpr(IHSDataBaseRecord* record, IUnknown* stored, REFIID riid, void** ppv);
// Removes the links under the operand keys of a stored expression (their
// results are not looked at); S_OK for a null expression.
HRESULT ReleaseLogicExprLinks(IHSDataBaseRecord* record, IUnknown* stored);

// S_OK when the external-form expression holds for the ids, S_FALSE when
// it does not or either array is null. The stack starts with a 0 at its
// bottom; an expression that pops more than it pushed fails with the
// array's error once that 0 is used up. E_UNEXPECTED for an empty
// expression or one that does not start with LOGIC_HEADER.
HRESULT EvaluateLogicExpr(IU32Array* expression, IU32Array* ids);

// A new empty expression array: unsorted, duplicates kept.
HRESULT NewLogicExprArray(ComPtr<IU32Array>* array);

// The values of an array in order, from its start (its cursor is reset);
// E_UNEXPECTED unless the first is LOGIC_HEADER.
HRESULT ReadLogicExpr(IUnknown* expression, std::vector<DWORD>* values);
