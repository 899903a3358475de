#pragma once

// A service of the test's own on a free port of the loopback address: it
// greets one caller and keeps what the caller says, so that a probe can be
// pointed at it and at nothing of the machine's.

#include <string>
#include <thread>

namespace meridox::test {

class LoopbackListener {
 public:
  /// Listens on 127.0.0.1, a port the system chooses; says `greeting` (nothing
  /// when empty) to the first caller, and "221 Goodbye." to each line it says.
  explicit LoopbackListener(std::string greeting);
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  const std::string& port() const { return port_; }
  /// What the caller said, once it has gone; "" when none came before the
  /// listener was closed.
  std::string heard();
  /// Stops listening: from now on the port refuses.
  void close();

 private:
  std::string greeting_;
  int fd_ = -1;
  std::string port_;
  std::thread thread_;
  std::string heard_;
};

}  // namespace meridox::test
