// vantor._first_read: a view's first read, parse and publish in one native step.
//
// A view keeps its bytes and parses them on the first read. Readers never wait for each other:
// the slot is tested, the bytes parsed and the message stored without returning to Python code in
// between, so that a signal handler's exception, a trace function or another thread cannot come
// between the test and the store. With a native protocol-buffers runtime the whole step holds the
// interpreter lock, so a view is parsed once. A runtime written in Python runs Python code in the
// parse: readers that come in there parse a message of their own, and the first message stored
// is the view's for every reader.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

namespace {

// The address of the slot that `descriptor` (a __slots__ member of an object type) describes in
// `view`; null with TypeError when it is not such a member of the view's type.
PyObject** slot_of(PyObject* descriptor, PyObject* view) {
  if (!Py_IS_TYPE(descriptor, &PyMemberDescr_Type)) {
    PyErr_SetString(PyExc_TypeError, "parse_once() needs the member descriptor of an object slot");
    return nullptr;
  }
  auto* member = reinterpret_cast<PyMemberDescrObject*>(descriptor);
  if (member->d_member->type != T_OBJECT_EX || (member->d_member->flags & READONLY) != 0 ||
      !PyObject_TypeCheck(view, member->d_common.d_type)) {
    PyErr_SetString(PyExc_TypeError, "parse_once() needs a writable object slot of the view's type");
    return nullptr;
  }
  return reinterpret_cast<PyObject**>(reinterpret_cast<char*>(view) + member->d_member->offset);
}

// Whether a slot's value is a message: an unparsed view's slot holds None (or nothing yet).
bool holds_message(PyObject* value) { return value != nullptr && value != Py_None; }

// The message in the slot when there is one, else stores `message` there; a new reference.
PyObject* publish(PyObject** slot, PyObject* message) {
  PyObject* old = *slot;
  if (holds_message(old)) return Py_NewRef(old);
  *slot = Py_NewRef(message);
  Py_XDECREF(old);  // None or nothing: no code runs
  return Py_NewRef(message);
}

// parse_once(slot, view, message_type, data): the message in the view's slot; when the slot holds
// None, a new message_type parsed from data, stored there first.
PyObject* parse_once(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 4) {
    PyErr_Format(PyExc_TypeError, "parse_once() takes 4 arguments (%zd given)", nargs);
    return nullptr;
  }
  PyObject* view = args[1];
  PyObject** slot = slot_of(args[0], view);
  if (slot == nullptr) return nullptr;
  if (holds_message(*slot)) return Py_NewRef(*slot);
  PyObject* message = PyObject_CallNoArgs(args[2]);
  if (message == nullptr) return nullptr;
  static PyObject* parse_name = nullptr;
  if (parse_name == nullptr && (parse_name = PyUnicode_InternFromString("ParseFromString")) == nullptr) {
    Py_DECREF(message);
    return nullptr;
  }
  PyObject* parsed = PyObject_CallMethodOneArg(message, parse_name, args[3]);
  if (parsed == nullptr) {
    Py_DECREF(message);
    return nullptr;
  }
  Py_DECREF(parsed);
  // The slot may have been filled meanwhile only by Python code run inside the parse.
  PyObject* result = publish(slot, message);
  Py_DECREF(message);
  return result;
}

PyMethodDef kMethods[] = {
    {"parse_once", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&parse_once)), METH_FASTCALL,
     "parse_once(slot, view, message_type, data)\n--\n\n"
     "The message in the view's slot; when the slot holds None, a new message_type parsed from\n"
     "data and stored there, in one step that no Python code of the caller's comes into."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "vantor._first_read",
    "The first read of a view: its bytes parsed and the message stored in one native step.",
    0,
    kMethods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__first_read() { return PyModuleDef_Init(&kModule); }
