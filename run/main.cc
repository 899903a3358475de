#include "run/run_once.h"

int main() { meridox::runOnce(meridox::hostPlatform()); }
