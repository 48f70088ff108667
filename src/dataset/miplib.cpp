// The `Miplib` class of the `dataset` submodule: the MIPLIB benchmark collection (MPS files).
#include "binding/class_registry.hpp"
#include "dataset/collection.hpp"
#include "mps/instance_data.hpp"

namespace orv::dataset {

namespace {

// The Miplib class's docstring; the keys in its statistics example are the kFields names below.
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

// Used in both directions: available_names lists only entries ending in this, and load appends it,
// so load("pg") opens pg.mps.gz in the cache folder.
constexpr const char* kSuffix = ".mps.gz";

// Passes false for both mapping_style_ and sequence_style_. constinit makes the spec exist before
// the dynamic initializers below refer to it.
constinit py::Class<CollectionFolder> miplib_class{"Miplib", "orvalis.dataset", "(verbose=True)", kDoc, false, false};

// Order matters: count k of every statistics row is stored under kFields[k].
constexpr const char* kFields[6] = {"variable", "constraint", "binary", "integer", "continuous", "non_zero"};

// The load docstring begins with "load($self, name)" and a "--" line, the form CPython reads as
// the method's text signature.
const CollectionClass kMiplibClass{miplib_class,
                                  "Miplib.__new__",
                                  "MIPLIB",
                                  ds::kMiplib,
                                  "Miplib.load",
                                  "load($self, name)\n--\n\nLoad a problem from the MIPLIB dataset.",
                                  kSuffix,
                                  &load_mps_file,
                                  &ds::miplib_statistics,
                                  kFields};

// Constructing this object registers the load method, the two getters and the constructor slot on
// miplib_class through its BlockRegistrar member.
CollectionClassBlocks<kMiplibClass> blocks;
// Registers miplib_class with the Dataset submodule.
py::ClassRegistrar module_registrar(py::ModuleId::Dataset, 1, miplib_class);

}  // namespace

}  // namespace orv::dataset
