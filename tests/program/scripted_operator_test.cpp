#include "program/shell/scripted_operator.h"

#include <gtest/gtest.h>

namespace ge {
namespace {

TEST(ScriptedOperator, AnswersInOrderThenDefaults) {
  ScriptedOperator op;
  op.okCancelAnswers = {false};
  op.inputAnswers = {"12.5"};
  EXPECT_FALSE(op.okCancel("first?"));
  EXPECT_TRUE(op.okCancel("second?"));
  EXPECT_EQ(op.input("energia"), "12.5");
  EXPECT_EQ(op.input("aa", "aa", "1"), "1");
  op.message("done", "title");
  ASSERT_EQ(op.messages().size(), 1u);
  EXPECT_EQ(op.messages()[0], "done");
  EXPECT_EQ(op.shown.size(), 5u);
}

}  // namespace
}  // namespace ge
