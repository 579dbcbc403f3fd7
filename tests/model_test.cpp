#include <gtest/gtest.h>

#include "model/model.h"

namespace qvx {
namespace {

TEST(ModelTest, Placeholder) { EXPECT_EQ(ChainCount<Polygon>(nullptr), 0); }

}  // namespace
}  // namespace qvx
