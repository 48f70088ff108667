// The `Qplib` class of the `dataset` submodule: the QPLIB benchmark collection (QPLIB files).
#include "binding/class_registry.hpp"
#include "dataset/collection.hpp"
#include "qplib_format/instance_data.hpp"

namespace orv::dataset {

namespace {

// Docstring handed to the class definition below as the text Python users see for Qplib. Its
// example output is illustrative only; nothing in this file produces those statistics.
constexpr const char* kDoc =
    "Automatically load problems from the QPLIB dataset.\n"
    "\n"
    "Warning: the whole dataset is downloaded and cached in your filesystem when\n"
    "first used. It is quite large (~700MB download, ~1.5GB extracted), so the\n"
    "time it takes to download will likely be significant. We recommend first\n"
    "trying to use this class in a REPL to assure the dataset has been cached.\n"
    "\n"
    "The dataset is stored at `{data_dir}/orvalis/dataset/qplib`, where `{data_dir}`\n"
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
    ">>> qplib = orvalis.dataset.Qplib()\n"
    ">>> names = qplib.available_names  # the names of the cached instances\n"
    ">>> qplib.instance_statistics[\"QPLIB_2205\"]\n"
    "{'variables': 2884, 'constraints': 2874, 'binary': 958, 'integer': 0, 'continuous': 1926, 'non_zero': 13013}\n"
    ">>> problem, instance_data = qplib.load(\"QPLIB_1976\")\n"
    "\n"
    "```\n";

// Suffix that the shared collection code receives in kQplibClass, together with load_file, for
// this dataset's instance files.
constexpr const char* kSuffix = ".qplib";

// constinit forces compile-time construction, so the registrar below and the CollectionClass
// description can refer to this object during static initialisation without depending on
// initialisation order. "(verbose=True)" is the constructor signature text shown to Python.
constinit py::Class<CollectionFolder> qplib_class{"Qplib", "orvalis.dataset", "(verbose=True)", kDoc, false, false};

// Values at or beyond the file's infinity stay the file's finite numbers here.
py::Ref load_file(const std::string& path) { return load_qplib_file(path, false, false); }

// The six statistic key names, in the order of the docstring's example dict. They are passed next
// to ds::qplib_statistics, so the collection code can label each statistic it reports.
constexpr const char* kFields[6] = {"variables", "constraints", "binary", "integer", "continuous", "non_zero"};

// Bundles everything the generic collection machinery needs for this dataset: the class object,
// qualified names for the constructor and load, the dataset id, load's docstring, the suffix, the
// loader and the statistics function. The docstring starts with "load($self, name)\n--\n\n", the
// CPython convention from which the text signature is taken.
const CollectionClass kQplibClass{qplib_class,
                                  "Qplib.__new__",
                                  "QPLIB",
                                  ds::kQplib,
                                  "Qplib.load",
                                  "load($self, name)\n--\n\nLoad a problem from the QPLIB dataset.",
                                  kSuffix,
                                  &load_file,
                                  &ds::qplib_statistics,
                                  kFields};

// kQplibClass is used as a non-type template argument, which requires it to be a namespace-scope
// object with static storage like the one above.
CollectionClassBlocks<kQplibClass> blocks;
// Adds qplib_class to the Dataset module's registry when the shared library's static objects are
// initialised.
py::ClassRegistrar module_registrar(py::ModuleId::Dataset, 2, qplib_class);

}  // namespace

}  // namespace orv::dataset
