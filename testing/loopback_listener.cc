/*
 * Serves one TCP caller on a background thread while the test goes on. The socket is listening
 * before the thread starts, so a caller can connect as soon as the constructor returns. Only the
 * thread appends to heard_, and heard() joins it before reading, which takes the place of a lock.
 */
#include "testing/loopback_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace meridox::test {

LoopbackListener::LoopbackListener(std::string greeting) : greeting_(std::move(greeting)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  // sin_port is still 0 here, so bind picks a free port and getsockname writes it back into `at`.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(fd_, 1) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    throw std::runtime_error("cannot listen on the loopback address");
  }
  port_ = std::to_string(ntohs(at.sin_port));
  thread_ = std::thread([this] {
    const int caller = ::accept(fd_, nullptr, nullptr);
    if (caller < 0) return;
    if (!greeting_.empty()) ::send(caller, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
    char buffer[256];
    for (ssize_t n; (n = ::recv(caller, buffer, sizeof buffer, 0)) > 0;) {
      heard_.append(buffer, static_cast<std::size_t>(n));
      // Looks at the end of all that was heard: a line split over two reads is answered once, when
      // its newline arrives.
      if (heard_.back() == '\n') ::send(caller, "221 Goodbye.\r\n", 14, MSG_NOSIGNAL);
    }
    ::close(caller);
  });
}

LoopbackListener::~LoopbackListener() { close(); }

std::string LoopbackListener::heard() {
  if (thread_.joinable()) thread_.join();
  return heard_;
}

void LoopbackListener::close() {
  if (fd_ >= 0) {
    // Ends a wait in accept() as well.
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
  }
  if (thread_.joinable()) thread_.join();
}

}  // namespace meridox::test
