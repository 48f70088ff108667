#pragma once
// Evaluation failures of the interpreter: one message text each, raised in Python as
// InterpreterError with exactly that text. The first failure ends the whole evaluation.
#include <string>

#include "error/error.hpp"

namespace orv {

class EvalError : public Error {
 public:
  explicit EvalError(std::string message) : Error(ErrorKind::InterpreterError, std::move(message)) {}
  const std::string& text() const noexcept { return *message(); }
};

[[noreturn]] inline void eval_fail(std::string message) { throw EvalError(std::move(message)); }

}  // namespace orv
