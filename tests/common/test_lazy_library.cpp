#include "common/lazy_library.hpp"

#include "common/errors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace slik {
namespace {

// What the user reads when a library or one of its functions is not there: the library by
// name, what it is needed for, and the loader's own reason.
TEST(LazyLibrary, AMissingLibraryOrSymbolIsReportedInDutchWithTheLoadersReason) {
    const struct {
        const char* soname;
        const char* symbol;
        std::vector<std::string> told;
    } cases[] = {
        {"libslikwijzer-bestaat-niet.so.7",
         "nc_open",
         {"De bibliotheek libslikwijzer-bestaat-niet.so.7", "(nodig voor de proef)",
          "kan niet geladen worden", "cannot open shared object file"}},
        {"libm.so.6",
         "slik_bestaat_niet",
         {"De bibliotheek libm.so.6", "(nodig voor de proef)", "heeft geen slik_bestaat_niet",
          "undefined symbol: slik_bestaat_niet"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soname);
        LazyLibrary library(c.soname, "nodig voor de proef");
        // Twice: a failure is not remembered as an answer, the second call fails the same way.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                library.address(c.symbol);
                ADD_FAILURE() << "no error for " << c.symbol;
            } catch (const MissingEntryError& e) {
                const std::string message = e.what();
                for (const auto& part : c.told)
                    EXPECT_NE(message.find(part), std::string::npos) << message;
            }
        }
    }
}

TEST(LazyLibrary, AFunctionIsTheLibrarysOwnAndTheSameOnEveryThread) {
    LazyLibrary library("libm.so.6", "nodig voor de proef");
    const auto cosine = library.function<double(double)>("cos");
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(cosine(M_PI), -1.0);

    LazyLibrary shared("libm.so.6", "nodig voor de proef");
    std::vector<void*> seen(8);
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&shared, &s] { s = shared.address("sqrt"); });
    for (auto& t : threads) t.join();
    for (void* s : seen) EXPECT_EQ(s, seen.front());
    EXPECT_EQ(shared.function<double(double)>("sqrt")(16.0), 4.0);
}

}  // namespace
}  // namespace slik
