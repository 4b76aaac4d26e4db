#pragma once
// A header that reaches a higher layer through its own layer's include root: the build's include
// check must refuse it (tests/CMakeLists.txt).
#include <string>

#include "lib/../db/db_error.hpp"
