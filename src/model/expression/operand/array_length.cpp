/*
 * Defines the ArrayLength class handle with its signature and a short docstring, attaches the
 * shared arithmetic blocks to it and registers it in the main module at class order 7.
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes.hpp"
#include "model/expression/operator_protocol.hpp"
#include "model/expression/record_getters.hpp"

namespace orv {

constinit py::Class<ArrayLength> array_length_class{"ArrayLength", "orvalis", "(array, axis, *, latex=None, description=None)", "A class for referring to the length of an array at a given axis."};

namespace {

// The blocks turn a record into an expression through array_length_as_expression, print it with
// print_array_length and read its LaTeX text from the latex field.
ArithmeticClassBlocks<ArrayLength, array_length_class, &array_length_as_expression, &print_array_length, &ArrayLength::latex> shared_blocks;
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(7), array_length_class);
}  // namespace

}  // namespace orv
