#include <optional>

#include "run/run_once.h"
#include "start/command_line.h"

int main(int argc, char** argv) {
  // Answered before the platform is touched: help must not run a fax.
  if (std::optional<int> answered =
          meridox::answerRequest({"meridox", meridox::meridoxUsage()}, argc, argv)) {
    return *answered;
  }
  meridox::runOnce(meridox::hostPlatform());
}
