// The `Miplib` class of the `dataset` submodule: the MIPLIB benchmark collection (MPS files).
#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "dataset/collection.hpp"
#include "mps/instance_data.hpp"

namespace orv::dataset {

namespace {

constexpr const char* kDoc =
    "Automatically load problems from the MIPLIB dataset.\n"
    "\n"
    "Warning: the whole dataset is downloaded and cached in your filesystem when\n"
    "first used. It is quite large (~300MB download, ~600MB extracted), so the\n"
    "time it takes to download will likely be significant. We recommend first\n"
    "trying to use this class in a REPL to assure the dataset has been cached.\n"
    "\n"
    "The dataset is stored at `{data_dir}/orvalis/dataset/miplib`, where `{data_dir}`\n"
    "depends on the operating system:\n"
    "\n"
    "| Platform | `{data_dir}` location                    | Example/System Default                   |\n"
    "| -------- | ---------------------------------------- | ---------------------------------------- |\n"
    "| Linux    | `$XDG_DATA_HOME` or `$HOME/.local/share` | /home/alice/.local/share                 |\n"
    "| macOS    | `$HOME/Library/Application Support`      | /Users/Alice/Library/Application Support |\n"
    "| Windows  | `%AppData%`                              | C:\\Users\\Alice\\AppData\\Roaming           |\n"
    "\n"
    "Examples\n"
    "---------\n"
    "```python\n"
    ">>> import orvalis.dataset\n"
    ">>> # Initialize the dataset. If not cached in your filesystem, this will take several minutes.\n"
    ">>> miplib = orvalis.dataset.Miplib()\n"
    ">>> names = miplib.available_names  # the names of the cached instances\n"
    ">>> miplib.instance_statistics[\"unitcal_7\"]\n"
    "{'variable': 25755, 'constraint': 48939, 'binary': 2856, 'integer': 0, 'continuous': 22899, 'non_zero': 127595}\n"
    ">>> # The instance pg, the file revised-submissions/miplib2010_pg/instances/pg.mps.gz in benchmark.zip\n"
    ">>> problem, instance_data = miplib.load(\"pg\")\n"
    "\n"
    "```\n";

constexpr const char* kSuffix = ".mps.gz";

constinit py::Class<CollectionFolder> miplib_class{"Miplib", "orvalis.dataset", "(verbose=True)", kDoc, false, false};

const CollectionClass kMiplibClass{miplib_class, "Miplib.__new__", "MIPLIB", ds::kMiplib};

py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct_collection(kMiplibClass, type, args, kwargs);
}

py::Ref load(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("name")};
  auto a = py::parse("Miplib.load", params, args, nargs, kwnames);
  const std::string name = py::convert_arg("name", [&] { return py::to_string(a[0]); });
  const std::string path = instance_path(*py::borrow<CollectionFolder>(self), name, kSuffix);
  return load_mps_file(path);
}

py::Ref get_available_names(PyObject* self) { return available_names(*py::borrow<CollectionFolder>(self), kSuffix); }

py::Ref get_instance_statistics(PyObject*) {
  static constexpr const char* fields[6] = {"variable", "constraint", "binary", "integer", "continuous", "non_zero"};
  return statistics_dict(ds::miplib_statistics(), fields);
}

const py::MemberBlock block{
    {py::method_def<&load>("load", "load($self, name)\n--\n\nLoad a problem from the MIPLIB dataset.")},
    {py::GetSet{"available_names", &py::getter_slot<&get_available_names>, nullptr, "List of available problem names."},
     py::GetSet{"instance_statistics", &py::getter_slot<&get_instance_statistics>, nullptr,
                "Dict of name to problem size, i.e. number of binary/integer/real variable and number of "
                "equality/inequality constraints"}},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)}},
    {}};
py::BlockRegistrar block_registrar(miplib_class, block);
py::ClassRegistrar module_registrar(py::ModuleId::Dataset, 1, miplib_class);

}  // namespace

}  // namespace orv::dataset
