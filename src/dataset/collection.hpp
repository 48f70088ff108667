#pragma once
// Folder `dataset/`: the Miplib and Qplib classes over their cached collections. Uses
// dataset_library/, binding/, mps/ and qplib_format/.
//
// What the two dataset classes share: the record they hold (their collection's cache folder),
// their construction, the listing of cached instances, the statistics tables as dicts and
// the one set of members both classes register.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>
#include <string>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "binding/object.hpp"
#include "binding/ref.hpp"
#include "dataset_library/download.hpp"
#include "dataset_library/statistics.hpp"

namespace orv::dataset {

struct CollectionFolder {
  std::string folder;
};

struct CollectionClass {
  py::Class<CollectionFolder>& cls;
  const char* constructor_name;  // "Miplib.__new__"
  const char* label;             // "MIPLIB", in the setup failure text
  const ds::Collection& collection;
  const char* load_name;  // "Miplib.load"
  const char* load_doc;
  const char* suffix;  // of an instance's file in the folder
  py::Ref (*load_file)(const std::string& path);
  std::span<const ds::InstanceStat> (*statistics)();
  const char* const (&fields)[6];  // the statistics dicts' keys
};

// Resolves `verbose`, sets the collection up and makes the object.
py::Ref construct_collection(const CollectionClass& c, PyTypeObject* type, PyObject* args, PyObject* kwargs);

// The path of an instance's file in the folder; the name must be a plain file name.
std::string instance_path(const CollectionFolder& f, const std::string& name, const char* suffix);

// The names of the folder's entries that end with the suffix, without it, in listing order.
py::Ref available_names(const CollectionFolder& f, const char* suffix);

// A new dict: instance name -> dict of the six counts under the table's field names.
py::Ref statistics_dict(std::span<const ds::InstanceStat> table, const char* const (&fields)[6]);

// Registers every member of one dataset class: the constructor, `load` and the two getters.
template <const CollectionClass& C>
struct CollectionClassBlocks {
  static py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return construct_collection(C, type, args, kwargs);
  }

  static py::Ref load(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const py::Param params[] = {py::required("name")};
    auto a = py::parse(C.load_name, params, args, nargs, kwnames);
    const std::string name = py::convert_arg("name", [&] { return py::to_string(a[0]); });
    const std::string path = instance_path(*py::borrow<CollectionFolder>(self), name, C.suffix);
    return C.load_file(path);
  }

  static py::Ref get_available_names(PyObject* self) {
    return available_names(*py::borrow<CollectionFolder>(self), C.suffix);
  }

  static py::Ref get_instance_statistics(PyObject*) { return statistics_dict(C.statistics(), C.fields); }

  const py::MemberBlock block{
      {py::method_def<&load>("load", C.load_doc)},
      {py::GetSet{"available_names", &py::getter_slot<&get_available_names>, nullptr,
                  "List of available problem names."},
       py::GetSet{"instance_statistics", &py::getter_slot<&get_instance_statistics>, nullptr,
                  "Dict of name to problem size, i.e. number of binary/integer/real variable and number of "
                  "equality/inequality constraints"}},
      {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)}},
      {}};
  py::BlockRegistrar r{C.cls, block};
};

}  // namespace orv::dataset
