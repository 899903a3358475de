#pragma once

// Where the roles of the platform double note the calls they see.

#include <cstddef>
#include <string>

namespace meridox::fake {

class CallRecord {
 public:
  virtual ~CallRecord() = default;
  /// Notes one call as it comes, e.g. "write HELLO" or "exit 3".
  virtual void record(std::string what) = 0;
  /// How many calls have been noted so far.
  virtual std::size_t recorded() const = 0;
};

}  // namespace meridox::fake
