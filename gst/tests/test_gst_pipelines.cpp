#include <gtest/gtest.h>
TEST(GstPipelines, Todo) {}
