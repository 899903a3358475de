#include "run/run_once.h"

namespace meridox {

void runOnce(Platform& platform) { platform.process.exit(1); }

}  // namespace meridox
