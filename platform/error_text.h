#pragma once

// The system's own text for an error, as it reads inside a sentence.

#include <string>
#include <system_error>

namespace meridox {

/// `message` with its first letter in lower case when it begins a word
/// ("No such file or directory" becomes "no such file or directory"); a
/// word in capitals ("RFS specific error") is left as it is.
inline std::string inSentence(std::string message) {
  if (message.size() >= 2 && message[0] >= 'A' && message[0] <= 'Z' &&
      !(message[1] >= 'A' && message[1] <= 'Z')) {
    message[0] = static_cast<char>(message[0] - 'A' + 'a');
  }
  return message;
}

/// The text of the error `code`, as it reads inside a sentence.
inline std::string errorText(const std::error_code& code) { return inSentence(code.message()); }

/// The text of the POSIX error number `error` (an errno value).
inline std::string errorText(int error) {
  return errorText(std::error_code(error, std::generic_category()));
}

/// A failure of a host call whose text ends in the system's own, as it
/// reads inside a sentence: "cannot open F: no such file or directory".
class HostError : public std::system_error {
 public:
  HostError(int error, const std::string& what)
      : std::system_error(error, std::generic_category(), what),
        text_(what + ": " + errorText(error)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace meridox
