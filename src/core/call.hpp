#pragma once
// What travels between the page and native code: one command call and its reply.
// The window shell, the test host and the tests all produce calls of this shape and
// hand them to the dispatcher; none of them knows how the others carry calls.
#include <memory>
#include <string>
#include <string_view>

namespace kivo {

// Answers one call exactly once. Safe to use from any thread: the implementation
// carries the answer to wherever the caller waits (the shell: its main thread).
class Reply {
 public:
  virtual ~Reply() = default;
  // The call succeeds with this JSON text as its value.
  virtual void resolve(std::string json_text) = 0;
  // The call fails with this JSON value (written as JSON text), usually a JSON string.
  virtual void reject(std::string json_value) = 0;
};
using ReplyPtr = std::shared_ptr<Reply>;

struct Call {
  std::string name;       // the command name as sent, compared byte for byte
  std::string args_json;  // the arguments object as JSON text
  ReplyPtr reply;
};

// The text with which a call fails when no command has its name.
inline std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace kivo
