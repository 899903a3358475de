#include "run/stop_scan.h"

namespace meridox::detail {

// No vector scan for this kind of processor: the portable one serves.
ScanFunction vectorScan(Stops) { return nullptr; }

}  // namespace meridox::detail
