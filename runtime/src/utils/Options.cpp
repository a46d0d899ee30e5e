#include "runtime/Options.h"

namespace runtime {

namespace {
Options gOptions;
}

void configure(const Options& options) {
    gOptions = options;
}

const Options& options() {
    return gOptions;
}

}  // namespace runtime
