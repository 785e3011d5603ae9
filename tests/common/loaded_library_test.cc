// Libraries opened when a run needs them: a function comes from the library named, and a
// missing library or function is said, never a crash.
#include <gtest/gtest.h>

#include <cmath>

#include "common/loaded_library.h"

namespace {

TEST(LoadedLibrary, GivesTheNamedFunctionOrSaysWhatIsMissing) {
    LoadedLibrary math("libm.so.6");
    auto* cosine = math.function<double(double)>("cos");
    ASSERT_NE(cosine, nullptr) << math.failure();
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(math.failure(), "");
    EXPECT_EQ(math.function<double(double)>("no_such_function"), nullptr);
    EXPECT_EQ(math.failure(), "libm.so.6 has no no_such_function");

    LoadedLibrary missing("libpixout-no-such.so.9");
    EXPECT_FALSE(missing.open());
    EXPECT_EQ(missing.function<void()>("anything"), nullptr);
    EXPECT_EQ(missing.failure().rfind("libpixout-no-such.so.9 cannot be loaded: ", 0), 0u) << missing.failure();
}

}  // namespace
