#include "binding/class_registry.hpp"
#include "model/expression/classes.hpp"
#include "model/expression/operator_protocol.hpp"
#include "model/expression/record_getters.hpp"

namespace orv {

constinit py::Class<Element> element_class{"Element", "orvalis", "(name, belong_to, *, latex=None, description=None)", "A class for creating an element"};

namespace {

ArithmeticClassBlocks<Element, element_class, &element_receiver, &print_element, &Element::latex> shared_blocks;
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(5), element_class);
}  // namespace

}  // namespace orv
