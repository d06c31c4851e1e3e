#include "core/OsmereProcessor.h"
#include "core/ParameterTable.h"

#include <gtest/gtest.h>

using namespace vrix::osmere;

TEST (ParameterTable, IndicesClampToTheTable)
{
    EXPECT_EQ (getParamSpec (-1).id, "padX");
    EXPECT_EQ (getParamSpec (75).id, "holdY");
    EXPECT_EQ (getParamSpec (1000).id, "holdY");
}
