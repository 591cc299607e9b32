#include "base/fail.h"

namespace corvella {

void fail(std::uint8_t code) { throw Failure{code}; }

int report_failure(const Failure& failure, std::FILE* out) {
    std::fprintf(out, "[E%02d]\n", failure.code);
    std::fflush(out);
    return failure.code;
}

}  // namespace corvella
