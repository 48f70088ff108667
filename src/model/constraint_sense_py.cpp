/*
 * Defines the Python class ConstraintSense through the shared SenseClass protocol. Its three class
 * attributes EQUAL, LESS_THAN_EQUAL and GREATER_THAN_EQUAL each make an object holding the
 * matching enum value, and constraint_sense_name supplies their names. constraint_sense_into_py
 * wraps a record's sense for the Constraint.sense getter.
 */
#include "binding/class_registry.hpp"
#include "model/classes_py.hpp"
#include "model/model_py.hpp"
#include "model/sense_class_py.hpp"

namespace orv {

// No text signature is given.
constinit py::Class<ConstraintSense> constraint_sense_class{"ConstraintSense", "orvalis", nullptr,
                                                            "Equality of a constraint", /*mapping_style=*/false};

py::Ref constraint_sense_into_py(ConstraintSense s) { return py::new_object(constraint_sense_class, s); }

namespace {

using Protocol = SenseClass<ConstraintSense, constraint_sense_class, &constraint_sense_name>;
const py::MemberBlock own = Protocol::block({{"EQUAL", &Protocol::make<ConstraintSense::Equal>},
                                             {"LESS_THAN_EQUAL", &Protocol::make<ConstraintSense::LessThanEqual>},
                                             {"GREATER_THAN_EQUAL", &Protocol::make<ConstraintSense::GreaterThanEqual>}});
py::BlockRegistrar own_registrar(constraint_sense_class, own);
// Registers the class at position 40 of the main class order, right after Constraint at 39.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(40), constraint_sense_class);

}  // namespace

}  // namespace orv
