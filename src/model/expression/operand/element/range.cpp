#include "binding/class_registry.hpp"
#include "model/expression/classes.hpp"

namespace orv {

constinit py::Class<Range> range_class{"Range", "orvalis", nullptr, "A class representing a half-open interval."};

namespace {

py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(4), range_class);
}  // namespace

}  // namespace orv
