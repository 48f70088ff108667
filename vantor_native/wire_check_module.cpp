// Folder `vantor_native/`: the vantor package's extension modules, _wire_check and _first_read.
// Uses wire_format/.
//
// vantor._wire_check: checks encoded messages against a table of their schema without making
// any Python object, so that vantor's views can keep their bytes and parse them later.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <sched.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "wire_format/wire_schema.hpp"

namespace {

using orv::wire::FieldKind;
using orv::wire::FieldSpec;
using orv::wire::WireSchema;

constexpr const char* kCapsuleName = "vantor._wire_check.schema";

void release_schema(PyObject* capsule) {
  delete static_cast<WireSchema*>(PyCapsule_GetPointer(capsule, kCapsuleName));
}

// An int of `item` within [low, high], or -1 with an exception set.
long long bounded_int(PyObject* item, long long low, long long high, const char* what) {
  long long value = PyLong_AsLongLong(item);
  if (value == -1 && PyErr_Occurred()) return -1;
  if (value < low || value > high) {
    PyErr_Format(PyExc_ValueError, "%s %lld is out of range", what, value);
    return -1;
  }
  return value;
}

// A new reference, released when it goes out of scope.
struct Owned {
  PyObject* ref;
  explicit Owned(PyObject* r) : ref(r) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { Py_XDECREF(ref); }
};

// The items of a sequence as a tuple of its own, `message` the TypeError when it is none: a
// conversion of one item (an __index__) may change the sequence while the rest are read.
PyObject* snapshot(PyObject* sequence, const char* message) {
  Owned fast{PySequence_Fast(sequence, message)};
  return fast.ref == nullptr ? nullptr : PySequence_Tuple(fast.ref);
}

bool read_field(PyObject* item, FieldSpec& out) {
  Owned triple{snapshot(item, "a field is a (number, kind, message) triple")};
  if (triple.ref == nullptr) return false;
  if (PySequence_Fast_GET_SIZE(triple.ref) != 3) {
    PyErr_SetString(PyExc_ValueError, "a field is a (number, kind, message) triple");
    return false;
  }
  PyObject** parts = PySequence_Fast_ITEMS(triple.ref);
  long long number = bounded_int(parts[0], 1, orv::wire::kMaxTableFieldNumber, "field number");
  long long kind = number < 0 ? -1 : bounded_int(parts[1], 1, orv::wire::kFieldKindCount - 1, "field kind");
  long long message = kind < 0 ? -1 : bounded_int(parts[2], 0, 0xFFFFFFFFLL, "message index");
  if (message < 0) return false;
  out = FieldSpec{static_cast<std::uint32_t>(number), static_cast<FieldKind>(kind), static_cast<std::uint32_t>(message)};
  return true;
}

bool read_message(PyObject* item, WireSchema& schema) {
  Owned fields{snapshot(item, "a message is a sequence of fields")};
  if (fields.ref == nullptr) return false;
  std::vector<FieldSpec> specs(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(fields.ref)));
  for (std::size_t k = 0; k < specs.size(); ++k)
    if (!read_field(PySequence_Fast_GET_ITEM(fields.ref, static_cast<Py_ssize_t>(k)), specs[k])) return false;
  schema.add_message(specs);
  return true;
}

// schema(messages): the table of message types, each a sequence of (number, kind, message)
// triples; `message` is the index of a MESSAGE field's type in `messages`.
PyObject* make_schema(PyObject*, PyObject* messages) {
  try {
    Owned list{snapshot(messages, "the schema is a sequence of messages")};
    if (list.ref == nullptr) return nullptr;
    auto schema = std::make_unique<WireSchema>();
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(list.ref); ++k)
      if (!read_message(PySequence_Fast_GET_ITEM(list.ref, k), *schema)) return nullptr;
    if (!schema->validate()) {
      PyErr_SetString(PyExc_ValueError, "a field refers to a message type the schema does not hold");
      return nullptr;
    }
    PyObject* capsule = PyCapsule_New(schema.get(), kCapsuleName, release_schema);
    if (capsule != nullptr) schema.release();
    return capsule;
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

// The processors this process may run on, for checking large inputs in pieces.
unsigned processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// accepts(schema, message, data): whether `data` (any contiguous buffer) reads as a message
// of the type at index `message`.
PyObject* accepts(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 3) {
    PyErr_Format(PyExc_TypeError, "accepts() takes 3 positional arguments (%zd given)", nargs);
    return nullptr;
  }
  auto* schema = static_cast<const WireSchema*>(PyCapsule_GetPointer(args[0], kCapsuleName));
  if (schema == nullptr) return nullptr;
  long long root = bounded_int(args[1], 0, static_cast<long long>(schema->size()) - 1, "message index");
  if (root < 0) return nullptr;
  Py_buffer view;
  if (PyObject_GetBuffer(args[2], &view, PyBUF_SIMPLE) < 0) return nullptr;
  const auto size = static_cast<std::size_t>(view.len);
  // Only large inputs are cut into pieces: smaller ones need not ask for the processors.
  const unsigned threads = size < orv::wire::kParallelBytes ? 1 : processors();
  PyObject* result = nullptr;
  try {
    result = PyBool_FromLong(
        schema->accepts(static_cast<std::size_t>(root), static_cast<const std::uint8_t*>(view.buf), size, threads));
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  PyBuffer_Release(&view);
  return result;
}

PyMethodDef kMethods[] = {
    {"schema", make_schema, METH_O, "schema(messages) -> the native table of a set of message types."},
    {"accepts", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(accepts)), METH_FASTCALL,
     "accepts(schema, message, data) -> whether data reads as that message type."},
    {nullptr, nullptr, 0, nullptr},
};

int add_kinds(PyObject* module) {
  struct Named {
    const char* name;
    FieldKind kind;
  };
  static const Named kKinds[] = {
      {"VARINT", FieldKind::kVarint},
      {"FIXED64", FieldKind::kFixed64},
      {"FIXED32", FieldKind::kFixed32},
      {"PACKED_VARINT", FieldKind::kPackedVarint},
      {"PACKED_FIXED64", FieldKind::kPackedFixed64},
      {"PACKED_FIXED32", FieldKind::kPackedFixed32},
      {"STRING", FieldKind::kString},
      {"BYTES", FieldKind::kBytes},
      {"MESSAGE", FieldKind::kMessage},
  };
  for (const Named& k : kKinds)
    if (PyModule_AddIntConstant(module, k.name, static_cast<long>(k.kind)) < 0) return -1;
  return 0;
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(add_kinds)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "vantor._wire_check",
    "Checks encoded protocol-buffers messages against a table of their schema.",
    0,
    kMethods,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__wire_check() { return PyModuleDef_Init(&kModule); }
