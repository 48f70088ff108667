/*
 * Exposes ProblemSense as a Python enumeration through SenseClass, with MINIMIZE and MAXIMIZE as
 * class attributes made by Protocol::make. extract_problem_sense raises for any non-instance, and
 * problem_sense_into_py wraps a value in a new object.
 */
#include "binding/class_registry.hpp"
#include "model/classes_py.hpp"
#include "model/model_py.hpp"
#include "model/sense_class_py.hpp"

namespace orv {

constinit py::Class<ProblemSense> problem_sense_class{"ProblemSense", "orvalis", nullptr, "An optimization sense",
                                                      /*mapping_style=*/false};

ProblemSense extract_problem_sense(PyObject* obj) {
  if (!py::is_instance(obj, problem_sense_class)) py::cannot_convert(obj, "ProblemSense");
  return py::as_object<ProblemSense>(obj)->rec;
}

py::Ref problem_sense_into_py(ProblemSense s) { return py::new_object(problem_sense_class, s); }

namespace {

using Protocol = SenseClass<ProblemSense, problem_sense_class, &problem_sense_name>;
// Each attribute is built from its enumerator by make through the class's type.
const py::MemberBlock own = Protocol::block(
    {{"MINIMIZE", &Protocol::make<ProblemSense::Minimize>}, {"MAXIMIZE", &Protocol::make<ProblemSense::Maximize>}});
py::BlockRegistrar own_registrar(problem_sense_class, own);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(38), problem_sense_class);

}  // namespace

}  // namespace orv
