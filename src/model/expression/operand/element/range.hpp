#pragma once
// Ranges: the half-open integer intervals [start, end) that elements may run over.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "model/expression/tree.hpp"

namespace orv {

// Two literal ends must satisfy start < end (ValueError); neither end may contain a decision
// variable (ModelingError, the lower end tested first).
Range range_new(Expression start, Expression end);

// A copy of the record of a Range object; the binding layer's errors otherwise.
Range extract_range(PyObject* obj);

// "[start..end)", the text form of a range.
std::string range_display(const Range& r);

}  // namespace orv
