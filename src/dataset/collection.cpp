/*
 * Implements the members the dataset classes share. Construction resolves the verbose flag, has
 * ds::setup_collection produce the collection's cache folder, and wraps that path in a new
 * instance. Instance paths, the listing of cached names and the statistics dicts all work from
 * that folder string. Python's signal check is passed to the setup as a callback, so a pending
 * interrupt ends a download with its text.
 */
#include "dataset/collection.hpp"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "dataset_library/common/library_text.hpp"

namespace orv::dataset {

namespace {

// The caller's signal handlers run here; an exception one raises (Ctrl-C) is taken out of
// the error state and ends the download with its text.
std::optional<std::string> pending_signal() {
  if (PyErr_CheckSignals() == 0) return std::nullopt;
  py::PythonError e = py::PythonError::fetch();
  return py::describe_exception(e.value());
}

bool stdout_is_terminal() {
  py::Ref sys = py::Ref::check(PyImport_ImportModule("sys"));
  py::Ref out = py::Ref::check(PyObject_GetAttrString(sys.get(), "stdout"));
  py::Ref tty = py::Ref::check(PyObject_CallMethod(out.get(), "isatty", nullptr));
  return py::to_bool(tty.get());
}

class Directory {
 public:
  // opendir failure leaves d_ null; callers check get(), and the destructor closes only a stream
  // that was opened.
  explicit Directory(const std::string& path) : d_(opendir(path.c_str())) {}
  ~Directory() {
    if (d_ != nullptr) closedir(d_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  DIR* get() const { return d_; }

 private:
  DIR* d_;
};

}  // namespace

py::Ref construct_collection(const CollectionClass& c, PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::optional("verbose")};
  auto a = py::parse_new(c.constructor_name, params, args, kwargs);
  bool verbose = true;
  // An absent argument keeps the default of true.
  if (a[0] != nullptr) verbose = py::convert_arg("verbose", [&] { return py::to_bool(a[0]); });
  // The progress line is only for a person watching a terminal.
  if (verbose) verbose = stdout_is_terminal();
  std::string folder;
  try {
    folder = ds::setup_collection(c.collection, verbose, pending_signal);
  } catch (const ds::DatasetError& e) {
    // A setup failure becomes ValueError, for instance "Failed to setup MIPLIB dataset: " followed
    // by the library's text.
    raise(ErrorKind::ValueError, std::string("Failed to setup ") + c.label + " dataset: " + e.text());
  }
  return py::new_instance(type, CollectionFolder{std::move(folder)});
}

std::string instance_path(const CollectionFolder& f, const std::string& name, const char* suffix) {
  // A name is looked up in the cache folder only; a separator would reach files elsewhere.
  if (name.find_first_of("/\\") != std::string::npos) {
    // The name is shown through repr, so "a/b" appears as 'a/b' in the message.
    py::Ref text = py::from_string(name);
    py::Ref repr = py::Ref::check(PyObject_Repr(text.get()));
    raise(ErrorKind::ValueError,
          "Invalid instance name " + py::to_string(repr.get()) + ": an instance name cannot contain a path separator");
  }
  // For suffix ".mps.gz", the name "pg" gives the folder followed by "/pg.mps.gz".
  return f.folder + "/" + name + suffix;
}

py::Ref available_names(const CollectionFolder& f, const char* suffix) {
  Directory dir(f.folder);
  // errno is read right after opendir failed, before anything else can change it.
  if (dir.get() == nullptr) raise(ErrorKind::ValueError, ds::system_message(errno));
  const std::size_t suffix_len = std::strlen(suffix);
  py::Ref names = py::Ref::check(PyList_New(0));
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // With ".mps.gz" (7 characters), "pg.mps.gz" passes and keeps "pg", while shorter names are
    // skipped; a file named just the suffix yields an empty name.
    if (name.size() < suffix_len || name.compare(name.size() - suffix_len, suffix_len, suffix) != 0) continue;
    const std::size_t stem = name.size() - suffix_len;
    // Bytes that are not valid UTF-8 become replacement characters instead of raising.
    py::Ref text = py::Ref::check(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(stem), "replace"));
    py::check(PyList_Append(names.get(), text.get()));
  }
  return names;
}

py::Ref statistics_dict(std::span<const ds::InstanceStat> table, const char* const (&fields)[6]) {
  py::Ref keys[6];
  // The six key strings are made once per call and shared by every row's dict.
  for (int k = 0; k < 6; ++k) keys[k] = py::Ref::check(PyUnicode_InternFromString(fields[k]));
  py::Ref dict = py::Ref::check(PyDict_New());
  for (const ds::InstanceStat& row : table) {
    py::Ref counts = py::Ref::check(PyDict_New());
    for (int k = 0; k < 6; ++k) py::check(PyDict_SetItem(counts.get(), keys[k].get(), py::from_u64(row.counts[k]).get()));
    // Rows that share a name leave only the last one's counts.
    py::check(PyDict_SetItemString(dict.get(), row.name, counts.get()));
  }
  return dict;
}

}  // namespace orv::dataset
