// A call's outcome as main() would report it: a fail() inside it becomes
// the code its Failure carries, so tests compare statuses and nothing
// escapes the test.
#pragma once

#include <type_traits>

#include "base/fail.h"

namespace corvella::test {

// What the call returns (0 for a call that returns nothing), or the code of
// the Failure it throws.
template <typename F>
int status_of(F&& call) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            call();
            return 0;
        } else {
            return call();
        }
    } catch (const Failure& failure) {
        return failure.code;
    }
}

}  // namespace corvella::test
