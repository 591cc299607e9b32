#include <cstdio>

#include "driver/fail.h"
#include "driver/run.h"

int main(int argc, char** argv) {
    try {
        return corvella::run(argc, argv);
    } catch (const corvella::Failure& failure) {
        return corvella::report_failure(failure, stdout);
    }
}
