#include "binding/class_registry.hpp"
#include "model/expression/classes.hpp"

namespace orv {

constinit py::Class<DummyIndexedVar> dummy_indexed_var_class{"DummyIndexedVar", "orvalis", nullptr, "A class for representing a subscripted variable with dummy indices"};

namespace {

py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(8), dummy_indexed_var_class);
}  // namespace

}  // namespace orv
