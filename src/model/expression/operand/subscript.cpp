#include "binding/class_registry.hpp"
#include "model/expression/classes.hpp"
#include "model/expression/operator_protocol.hpp"
#include "model/expression/record_getters.hpp"

namespace orv {

constinit py::Class<Subscript> subscript_class{"Subscript", "orvalis", nullptr, "A class for representing a subscripted variable"};

namespace {

ArithmeticClassBlocks<Subscript, subscript_class, &subscript_receiver, &print_subscript, &Subscript::latex> shared_blocks;
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(6), subscript_class);
}  // namespace

}  // namespace orv
