#pragma once
// Folder `error/`: the error values every layer throws (Error and its kinds, EvalError) and, in the
// Python face, the module's exception classes. Includes nothing of ours.
//
// Error values: every failure of the module that is not a captured Python exception is an
// Error, a kind and an optional text, thrown as a C++ exception. The kinds are named after the
// Python exception classes they become; only the binding layer (binding/python_error.hpp) makes the
// Python exception, when the error reaches the boundary, so nothing here needs Python.
#include <exception>
#include <optional>
#include <string>

namespace orv {

enum class ErrorKind : unsigned char {
  ModelingError,
  InterpreterError,
  ProtobufSerializationError,
  ProtobufDeserializationError,
  TypeError,
  ValueError,
  IndexError,
  KeyError,
  ZeroDivisionError,
  AttributeError,
  StopIteration,
  RuntimeError,
  OverflowError,
  SystemError,
  RecursionError,
  MemoryError,
  ImportError,
  OSError,
};

class Error : public std::exception {
 public:
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  explicit Error(ErrorKind kind) : kind_(kind) {}

  ErrorKind kind() const noexcept { return kind_; }
  const std::optional<std::string>& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_ ? message_->c_str() : ""; }

 private:
  ErrorKind kind_;
  std::optional<std::string> message_;
};

[[noreturn]] inline void raise(ErrorKind kind, std::string message) { throw Error(kind, std::move(message)); }
[[noreturn]] inline void modeling_error(std::string message) {
  throw Error(ErrorKind::ModelingError, std::move(message));
}
[[noreturn]] inline void type_error(std::string message) { throw Error(ErrorKind::TypeError, std::move(message)); }

}  // namespace orv
