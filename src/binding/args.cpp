/*
 * Binds the arguments of a Python call to a Signature's parameters, filling `out` in parameter
 * order with the caller's object pointers (no new references) and null where nothing was given,
 * and raises TypeErrors that name the function. Positional arguments fill the non-keyword-only
 * parameters first, each keyword is then matched by name, and finish reports required parameters
 * still null. The reword functions rethrow an argument's conversion error as a TypeError naming
 * that argument.
 */
#include "binding/args.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "binding/ref.hpp"

namespace orv::py {

namespace {

std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// min_pos differs from max_pos when optional parameters trail the last required one: with 1 to 3
// positional parameters and 4 given, the message reads "takes from 1 to 3 positional arguments but
// 4 were given".
[[noreturn]] void too_many_positional(const Signature& sig, std::size_t max_pos, std::size_t min_pos,
                                      Py_ssize_t given) {
  std::string msg = std::string(sig.display_name) + "() takes ";
  if (min_pos != max_pos) {
    msg += "from " + std::to_string(min_pos) + " to " + std::to_string(max_pos) + " positional arguments";
  } else {
    msg += plural(max_pos, "positional argument");
  }
  msg += " but " + std::to_string(given) + (given == 1 ? " was given" : " were given");
  raise(ErrorKind::TypeError, std::move(msg));
}

[[noreturn]] void missing(const Signature& sig, const std::vector<const char*>& names, bool keyword_only) {
  std::string msg = std::string(sig.display_name) + "() missing " + std::to_string(names.size()) + " required " +
                    (keyword_only ? "keyword-only" : "positional") + " argument" + (names.size() == 1 ? "" : "s") +
                    ": ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Two names join as 'a' and 'b'; three or more join as 'a', 'b', and 'c'.
    if (i > 0) msg += (i + 1 == names.size()) ? (names.size() == 2 ? " and " : ", and ") : ", ";
    msg += std::string("'") + names[i] + "'";
  }
  raise(ErrorKind::TypeError, std::move(msg));
}

// Matches one keyword against the parameters; throws for unknown or repeated names.
void bind_keyword(const Signature& sig, PyObject* key, PyObject* value, std::size_t npos_given, PyObject** out) {
  Py_ssize_t len = 0;
  // A key that is not a str, or whose UTF-8 conversion fails, leaves k null, and any pending
  // Python error is cleared so the TypeError raised stands alone.
  const char* k = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &len) : nullptr;
  if (k == nullptr) {
    PyErr_Clear();
    raise(ErrorKind::TypeError, std::string(sig.display_name) + "() keywords must be strings");
  }
  for (std::size_t i = 0; i < sig.params.size(); ++i) {
    const Param& p = sig.params[i];
    // Lengths are compared before bytes, so a keyword with an embedded NUL cannot match a shorter
    // name.
    if (std::strlen(p.name) == static_cast<std::size_t>(len) && std::memcmp(p.name, k, static_cast<std::size_t>(len)) == 0) {
      // A slot that a positional argument or an earlier keyword has already filled is reported as
      // a second value.
      if (out[i] != nullptr || (!p.keyword_only && i < npos_given))
        raise(ErrorKind::TypeError,
              std::string(sig.display_name) + "() got multiple values for argument '" + p.name + "'");
      out[i] = value;
      return;
    }
  }
  raise(ErrorKind::TypeError, std::string(sig.display_name) + "() got an unexpected keyword argument '" +
                                  std::string(k, static_cast<std::size_t>(len)) + "'");
}

void finish(const Signature& sig, PyObject** out) {
  std::vector<const char*> missing_pos;
  std::vector<const char*> missing_kw;
  for (std::size_t i = 0; i < sig.params.size(); ++i) {
    const Param& p = sig.params[i];
    // Missing positional names are reported before keyword-only ones, and only one error is
    // raised, so keyword-only gaps show up only after the positional ones are supplied.
    if (p.required && out[i] == nullptr) (p.keyword_only ? missing_kw : missing_pos).push_back(p.name);
  }
  if (!missing_pos.empty()) missing(sig, missing_pos, false);
  if (!missing_kw.empty()) missing(sig, missing_kw, true);
}

void bind_positional(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject** out) {
  std::size_t max_pos = 0;
  std::size_t min_pos = 0;
  for (const Param& p : sig.params) {
    if (p.keyword_only) continue;
    ++max_pos;
    // min_pos ends just past the last required positional parameter: for (a required, b optional,
    // c required) it is 3, so an optional parameter before a required one still counts as needed.
    if (p.required) min_pos = max_pos;
  }
  if (static_cast<std::size_t>(nargs) > max_pos) too_many_positional(sig, max_pos, min_pos, nargs);
  std::size_t j = 0;
  // i walks the parameters and j the arguments; keyword-only parameters are skipped, so the
  // arguments fill the others in order.
  for (std::size_t i = 0; i < sig.params.size() && j < static_cast<std::size_t>(nargs); ++i) {
    if (sig.params[i].keyword_only) continue;
    out[i] = args[j++];
  }
}

}  // namespace

void parse_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
  for (std::size_t i = 0; i < sig.params.size(); ++i) out[i] = nullptr;
  // Removes the offset flag that vectorcall callers may set in nargs, leaving the positional count
  // that indexes args.
  nargs = PyVectorcall_NARGS(nargs);
  bind_positional(sig, args, nargs, out);
  if (kwnames != nullptr) {
    Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k)
      // parse_none passes no argument array: with no parameters every keyword is refused
      // before its value would be stored.
      bind_keyword(sig, PyTuple_GET_ITEM(kwnames, k), args != nullptr ? args[nargs + k] : nullptr,
                   static_cast<std::size_t>(nargs), out);
  }
  finish(sig, out);
}

void parse_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  for (std::size_t i = 0; i < sig.params.size(); ++i) out[i] = nullptr;
  // A null tuple counts as no positional arguments.
  Py_ssize_t nargs = args != nullptr ? PyTuple_GET_SIZE(args) : 0;
  // The tuple's item storage serves as the argument array, and an empty tuple yields no pointer
  // into it.
  bind_positional(sig, nargs > 0 ? &PyTuple_GET_ITEM(args, 0) : nullptr, nargs, out);
  if (kwargs != nullptr) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) bind_keyword(sig, key, value, static_cast<std::size_t>(nargs), out);
  }
  finish(sig, out);
}

void parse_none(const char* display_name, Py_ssize_t nargs, PyObject* kwnames) {
  // With zero parameters, any positional argument fails the max_pos check and any keyword is
  // unexpected; the one-element arrays only give the span and out a valid base.
  static const Param none[1] = {};
  Signature sig{display_name, std::span<const Param>(none, 0)};
  PyObject* out[1];
  parse_fastcall(sig, nullptr, nargs, kwnames, out);
}

void reword_argument_error(const char* name, const Error& e) {
  // An Error without a message still yields the "argument 'name': " prefix.
  std::string msg = std::string("argument '") + name + "': " + (e.message() ? *e.message() : std::string());
  throw Error(ErrorKind::TypeError, std::move(msg));
}

void reword_argument_error(const char* name, const PythonError& e) {
  PyObject* old = e.value();
  Ref text = Ref::steal(PyObject_Str(old));
  if (!text) throw_python_error();
  Ref msg = Ref::check(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
  // Calling TypeError directly builds the exception object, so the old exception's cause can be
  // attached to it before it is set as the pending error.
  Ref err = Ref::check(PyObject_CallOneArg(PyExc_TypeError, msg.get()));
  PyObject* cause = PyException_GetCause(old);  // new reference or null
  if (cause != nullptr) PyException_SetCause(err.get(), cause);  // steals
  PyErr_SetObject(PyExc_TypeError, err.get());
  throw_python_error();
}

}  // namespace orv::py
