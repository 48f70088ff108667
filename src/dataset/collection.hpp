#pragma once
// Folder `dataset/`: the Miplib and Qplib classes over their cached collections. Uses
// dataset_library/, binding/, mps/ and qplib_format/.
//
// What the two dataset classes share: the record they hold (their collection's cache folder),
// their construction, the listing of cached instances and the statistics tables as dicts.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>
#include <string>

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
};

// Resolves `verbose`, sets the collection up and makes the object.
py::Ref construct_collection(const CollectionClass& c, PyTypeObject* type, PyObject* args, PyObject* kwargs);

// The path of an instance's file in the folder; the name must be a plain file name.
std::string instance_path(const CollectionFolder& f, const std::string& name, const char* suffix);

// The names of the folder's entries that end with the suffix, without it, in listing order.
py::Ref available_names(const CollectionFolder& f, const char* suffix);

// A new dict: instance name -> dict of the six counts under the table's field names.
py::Ref statistics_dict(std::span<const ds::InstanceStat> table, const char* const (&fields)[6]);

}  // namespace orv::dataset
