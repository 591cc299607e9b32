#include <cstdio>

#include "driver/cleanup_signals.h"
#include "base/fail.h"
#include "driver/run.h"

int main(int argc, char** argv) {
    corvella::install_signal_handlers();
    try {
        return corvella::run(argc, argv);
    } catch (const corvella::Failure& failure) {
        return corvella::report_failure(failure, stdout);
    }
}
