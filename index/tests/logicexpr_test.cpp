// The evaluator of logic expressions, as one table.
#include <gtest/gtest.h>

#include "index/tests/packageindex.h"

namespace {

// Expressions are postfix: an operand pushes whether its id is among the given ids, an operator
// pops its values and pushes the result, and the value on top at the end gives S_OK or S_FALSE.
// Without H in first place the answer is E_UNEXPECTED.
constexpr DWORD H = LOGIC_HEADER;
constexpr DWORD kA = 21, kB = 22;
constexpr HRESULT kBadIndex = E_INVALIDARG;  // what the stack answers below its bottom

// The lists do not own their elements. The rows initialise static tables, so the arrays behind
// them live as long as the table does.
struct EvaluationCase {
  const char* what;
  std::initializer_list<DWORD> expression;
  std::initializer_list<DWORD> ids;
  HRESULT expected;
};

// The stack starts with a 0 at its bottom, so H alone is false and H, LOGIC_NOT is true. With id
// 21 present, 21 22 NOT AND goes true, false, then true, true, then S_OK.
const EvaluationCase kEvaluations[] = {
    {"header alone", {H}, {kA}, S_FALSE},
    {"true", {H, LOGIC_TRUE}, {}, S_OK},
    {"false", {H, LOGIC_FALSE}, {kA}, S_FALSE},
    {"and, both", {H, kA, kB, LOGIC_AND}, {kA, kB}, S_OK},
    {"and, a only", {H, kA, kB, LOGIC_AND}, {kA}, S_FALSE},
    {"and, b only", {H, kA, kB, LOGIC_AND}, {kB, 99}, S_FALSE},
    {"and, neither", {H, kA, kB, LOGIC_AND}, {}, S_FALSE},
    {"xor, both", {H, kA, kB, LOGIC_XOR}, {kA, kB}, S_FALSE},
    {"xor, a only", {H, kA, kB, LOGIC_XOR}, {kA}, S_OK},
    {"xor, b only", {H, kA, kB, LOGIC_XOR}, {kB}, S_OK},
    {"xor, neither", {H, kA, kB, LOGIC_XOR}, {}, S_FALSE},
    {"or, one", {H, kA, kB, LOGIC_OR}, {kB}, S_OK},
    {"or, neither", {H, kA, kB, LOGIC_OR}, {7}, S_FALSE},
    {"not of the bottom 0", {H, LOGIC_NOT}, {}, S_OK},
    {"not of a present id", {H, kA, LOGIC_NOT}, {kA}, S_FALSE},
    {"a and not b", {H, kA, kB, LOGIC_NOT, LOGIC_AND}, {kA}, S_OK},
    {"and with one value pops below the bottom", {H, LOGIC_AND}, {}, kBadIndex},
    {"the last value decides", {H, kA, kB}, {kA}, S_FALSE},
    {"0xFFFFFF05 is an operand", {H, 0xFFFFFF05u}, {0xFFFFFF05u}, S_OK},
    {"0xFFFFFF05 absent", {H, 0xFFFFFF05u}, {kA}, S_FALSE},
    {"0xFFFFFF06 is an operand", {H, 0xFFFFFF06u}, {0xFFFFFF06u}, S_OK},
    {"no header", {kA, kB, LOGIC_AND}, {kA, kB}, E_UNEXPECTED},
    {"a header in second place only", {LOGIC_TRUE, H}, {}, E_UNEXPECTED},
    {"empty", {}, {kA}, E_UNEXPECTED},
};

TEST(LogicExpression, EvaluatesAsTheTableSays) {
  for (const EvaluationCase& c : kEvaluations) EXPECT_EQ(Evaluate(c.expression, c.ids), c.expected) << c.what;
}

// A later header is the marker compiled expressions put before an operand,
// and no operand itself.
const EvaluationCase kMarkedEvaluations[] = {
    {"a later header marks an operand and is none", {H, H}, {H}, S_FALSE},
    {"marked operands, both", {H, H, kA, H, kB, LOGIC_AND}, {kA, kB}, S_OK},
    {"marked operands, a only", {H, H, kA, H, kB, LOGIC_AND}, {kA}, S_FALSE},
    {"marked not", {H, H, kA, LOGIC_NOT}, {}, S_OK},
    {"marked true", {H, H, LOGIC_TRUE}, {}, S_OK},
};

// The first H is the expression's header and a second one pushes nothing. So H H 21 NOT without
// ids negates one absent operand and gives S_OK.
TEST(LogicExpression, DepartureALaterHeaderMarksAnOperand) {
  for (const EvaluationCase& c : kMarkedEvaluations)
    EXPECT_EQ(Evaluate(c.expression, c.ids), c.expected) << c.what;
}

// The expression in the second call is plainly true, so S_FALSE can come only from the missing id
// array.
TEST(LogicExpression, MissingArraysAreFalse) {
  auto ids = NewObject<IU32Array>(CLSID_CU32Array);
  EXPECT_EQ(EvaluateLogicExpr(nullptr, ids.Get()), S_FALSE);
  EXPECT_EQ(EvaluateLogicExpr(Expression({H, LOGIC_TRUE}).Get(), nullptr), S_FALSE);
}

// 0xFFFFFF05 and 0xFFFFFF06 must be refused here because the table above evaluates them as
// ordinary operands.
TEST(LogicExpression, TheSixOperators) {
  for (DWORD v : {LOGIC_AND, LOGIC_OR, LOGIC_XOR, LOGIC_NOT, LOGIC_TRUE, LOGIC_FALSE}) EXPECT_TRUE(IsLogicOperator(v));
  for (DWORD v : {LOGIC_HEADER, 0xFFFFFF05u, 0xFFFFFF06u, 0xFFFFFF09u, 0u}) EXPECT_FALSE(IsLogicOperator(v));
}

}  // namespace
