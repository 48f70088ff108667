/*
 * Implements the Python surface shared by the decision-variable classes: reading bound arguments,
 * extracting records by class, parsing __new__ arguments, indexing with [] and the attribute
 * getters. decision_var_from_args picks one of two parameter lists by whether the kind is binary,
 * converts each argument, then hands off to the kind's builder. decision_var_getitem reads the
 * index through extract_index_items and yields a DummyIndexedVar object when any slice appears, or
 * a Subscript object otherwise. Getters turn record fields into new Python objects, cloning bounds
 * first because the bound conversion consumes its argument.
 */
#include "model/expression/operand/decision_var_py.hpp"

#include <utility>

#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operand/dummy_indexed_var.hpp"
#include "model/expression/operand/dummy_indexed_var_py.hpp"
#include "model/expression/operand/placeholder_py.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operand/subscript_py.hpp"
#include "model/expression/walk/walk.hpp"

namespace orv {

// ---------------------------------------------------------------------------------------------
// Bounds.

DecisionVarBound extract_decision_var_bound(PyObject* obj) {
  // Each reading's own error is dropped: only the final message is reported.
  if (std::optional<Expression> e = try_expression_from_py(obj)) return DecisionVarBound{std::move(*e)};
  // A placeholder counts as an array bound only with at least one dimension; with ndim 0 control
  // falls through to the shared error below.
  if (py::is_instance(obj, placeholder_class)) {
    try {
      Placeholder p = extract_placeholder(obj);
      if (p.ndim >= 1) return DecisionVarBound{std::move(p)};
    } catch (const Error&) {
    }
  } else if (py::is_instance(obj, subscript_class)) {
    // An Error from extracting or converting the subscript is swallowed so the single bound
    // message below is raised instead.
    try {
      return subscript_as_bound(extract_subscript(obj));
    } catch (const Error&) {
    }
  }
  // Reached for every object no reading accepted, including readings that threw.
  modeling_error("the input object is not used as the bound of a decision variable");
}

// Takes the bound by value and visits whichever alternative it holds with RecordIntoPy, so callers
// pass a clone.
py::Ref decision_var_bound_into_py(DecisionVarBound b) { return walk::visit(b, RecordIntoPy{}); }

// ---------------------------------------------------------------------------------------------
// Extractors.

DecisionVar extract_binary_var(PyObject* obj) { return py::extract(obj, binary_var_class); }
DecisionVar extract_integer_var(PyObject* obj) { return py::extract(obj, integer_var_class); }
DecisionVar extract_continuous_var(PyObject* obj) { return py::extract(obj, continuous_var_class); }
DecisionVar extract_semi_integer_var(PyObject* obj) { return py::extract(obj, semi_integer_var_class); }
DecisionVar extract_semi_continuous_var(PyObject* obj) { return py::extract(obj, semi_continuous_var_class); }


// ---------------------------------------------------------------------------------------------
// The Python surface.

DecisionVar decision_var_from_args(DecisionVarKind kind, const char* class_name, PyObject* args, PyObject* kwargs) {
  // Names the call in argument errors, e.g. class_name "IntegerVar" gives "IntegerVar.__new__".
  const std::string display = std::string(class_name) + ".__new__";
  const bool binary = kind == DecisionVarKind::Binary;
  // Built once per process; both bounds are required and keyword-only here, while the binary list
  // has no bounds at all.
  static const py::Param bounded[] = {py::required("name"),          py::kw_optional("shape"),
                                      py::kw_required("lower_bound"), py::kw_required("upper_bound"),
                                      py::kw_optional("latex"),       py::kw_optional("description")};
  static const py::Param unbounded[] = {py::required("name"), py::kw_optional("shape"), py::kw_optional("latex"),
                                        py::kw_optional("description")};
  // Entries absent from the chosen list stay null; lower_arg and upper_arg are never read on the
  // binary path.
  PyObject* name_arg = nullptr;
  PyObject* shape_arg = nullptr;
  PyObject* lower_arg = nullptr;
  PyObject* upper_arg = nullptr;
  PyObject* latex_arg = nullptr;
  PyObject* description_arg = nullptr;
  if (binary) {
    auto a = py::parse_new(display.c_str(), unbounded, args, kwargs);
    name_arg = a[0], shape_arg = a[1], latex_arg = a[2], description_arg = a[3];
  } else {
    auto a = py::parse_new(display.c_str(), bounded, args, kwargs);
    name_arg = a[0], shape_arg = a[1], lower_arg = a[2], upper_arg = a[3], latex_arg = a[4], description_arg = a[5];
  }

  // convert_arg labels a conversion failure with the argument's name.
  std::string name = py::convert_arg("name", [&] { return py::to_string(name_arg); });
  OptShape shape;
  // An omitted shape and shape=None both leave the shape empty; each entry is converted with
  // expression_from_py.
  if (shape_arg != nullptr && shape_arg != Py_None) {
    shape = py::convert_arg("shape", [&] { return py::to_vec_of<Expression>(shape_arg, expression_from_py); });
  }
  // The binary path returns before any bound is read.
  if (binary) {
    OptString latex = py::convert_arg("latex", [&] { return py::to_opt_string(latex_arg); });
    OptString description = py::convert_arg("description", [&] { return py::to_opt_string(description_arg); });
    return binary_var_new(std::move(name), std::move(shape), std::move(latex), std::move(description));
  }
  // Bounds are converted before latex and description, so a bad bound is reported first; they
  // bypass convert_arg, so the bound's own ModelingError is raised unchanged.
  DecisionVarBound lower_bound = extract_decision_var_bound(lower_arg);
  DecisionVarBound upper_bound = extract_decision_var_bound(upper_arg);
  OptString latex = py::convert_arg("latex", [&] { return py::to_opt_string(latex_arg); });
  OptString description = py::convert_arg("description", [&] { return py::to_opt_string(description_arg); });
  using Builder = DecisionVar (*)(std::string, OptShape, DecisionVarBound, DecisionVarBound, OptString, OptString);
  // Every kind other than Integer, Continuous and SemiInteger selects semi_continuous_var_new;
  // Binary returned earlier and never reaches this choice.
  Builder build = kind == DecisionVarKind::Integer       ? &integer_var_new
                  : kind == DecisionVarKind::Continuous  ? &continuous_var_new
                  : kind == DecisionVarKind::SemiInteger ? &semi_integer_var_new
                                                         : &semi_continuous_var_new;
  return build(std::move(name), std::move(shape), std::move(lower_bound), std::move(upper_bound), std::move(latex),
               std::move(description));
}

py::Ref decision_var_getitem(const DecisionVar& var, PyObject* index) {
  IndexItems read = extract_index_items(index);
  // Any slice sends the whole index to the dummy path; the variable is cloned because var is const
  // and the new record owns its own copy.
  if (read.has_slice)
    return dummy_indexed_var_into_py(
        dummy_indexed_var_from_items(clone_decision_var(var), std::move(read.items)));
  // decision_var_as_subscripted raises the scalar error for a variable without dimensions.
  SubscriptedVariable variable = decision_var_as_subscripted(clone_decision_var(var));
  std::vector<Expression> subscripts;
  subscripts.reserve(read.items.size());
  // With no slice among the items, each item holds an expression, the variant's alternative 1.
  for (Item& item : read.items) subscripts.push_back(std::get<1>(std::move(item.v)));
  subscripts = check_subscripts(std::move(subscripts));
  return subscript_into_py(make_subscript(std::move(variable), std::move(subscripts)));
}

py::Ref decision_var_name(const DecisionVar& d) { return py::from_string(d.name); }
py::Ref decision_var_description(const DecisionVar& d) {
  // A missing description comes back as an empty string, not None.
  return py::from_string(d.description ? *d.description : std::string());
}
py::Ref decision_var_ndim(const DecisionVar& d) { return py::from_u64(d.ndim()); }
py::Ref decision_var_shape(const DecisionVar& d) {
  // A scalar variable gives an empty tuple; each entry is a fresh Python expression.
  py::Ref tuple = py::new_tuple(d.shape.size());
  for (std::size_t i = 0; i < d.shape.size(); ++i) py::tuple_set(tuple, i, expression_into_py(d.shape[i]));
  return tuple;
}
py::Ref decision_var_lower_bound(const DecisionVar& d) {
  // Cloned because decision_var_bound_into_py consumes its argument and d is const.
  return decision_var_bound_into_py(clone_decision_var_bound(d.lower_bound));
}
py::Ref decision_var_upper_bound(const DecisionVar& d) {
  return decision_var_bound_into_py(clone_decision_var_bound(d.upper_bound));
}

}  // namespace orv
