#include "binding/class_registry.hpp"
#include "model/expression/classes.hpp"
#include "model/expression/operator_protocol.hpp"
#include "model/expression/record_getters.hpp"

namespace orv {

constinit py::Class<Placeholder> placeholder_class{"Placeholder", "orvalis", "(name, *, ndim=None, shape=None, dtype=None, jagged=False, latex=None, description=None)", "A class for creating a placeholder"};

namespace {

ArithmeticClassBlocks<Placeholder, placeholder_class, &placeholder_receiver, &print_placeholder, &Placeholder::latex> shared_blocks;
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(3), placeholder_class);
}  // namespace

}  // namespace orv
