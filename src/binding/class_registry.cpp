/*
 * Builds each class's Python type object from its spec and its registered member blocks on first
 * use, and keeps the list of module members. register_block pushes blocks onto the spec's atomic
 * list at load time. class_type then walks that list, orders it by each block's order and merges
 * methods, properties, slots and class attributes. It adds default slots and creates the type with
 * PyType_FromSpec. Module entries form a separate linked list that module_entries filters by
 * module and sorts. A failure while creating a type becomes a RuntimeError naming the class, with
 * the underlying error as its cause.
 */
#include "binding/class_registry.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "binding/python_error.hpp"
#include "binding/ref.hpp"

namespace orv::py {

// This is a lock-free push at the head. When compare_exchange_weak fails it reloads `head`, so
// `node.next` is pointed again before the retry. The release order publishes the node's fields to
// the acquire load in create_type.
void register_block(ClassSpec& cls, BlockNode& node) {
  BlockNode* head = cls.head.load(std::memory_order_relaxed);
  do {
    node.next = head;
  } while (!cls.head.compare_exchange_weak(head, &node, std::memory_order_release, std::memory_order_relaxed));
}

namespace {

// Installed as tp_new when no block supplies one, so calling the class raises TypeError instead of
// making an instance.
PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

// Lets the sequence protocol reach a non-mapping class's subscripting with an integer.
PyObject* sequence_item_via_mapping(PyObject* self, Py_ssize_t i) {
  // Boxes the index as a Python int and forwards it to the type's own mp_subscript. It is
  // installed only when that slot exists.
  PyObject* index = PyLong_FromSsize_t(i);
  if (index == nullptr) return nullptr;
  PyObject* r = Py_TYPE(self)->tp_as_mapping->mp_subscript(self, index);
  Py_DECREF(index);
  return r;
}

int sequence_ass_item_via_mapping(PyObject* self, Py_ssize_t i, PyObject* value) {
  PyObject* index = PyLong_FromSsize_t(i);
  if (index == nullptr) return -1;
  int r = Py_TYPE(self)->tp_as_mapping->mp_ass_subscript(self, index, value);
  Py_DECREF(index);
  return r;
}

// The copy is never released, so the type's name and documentation stay valid after the local
// std::string is gone.
char* leak_string(const std::string& s) {
  char* p = static_cast<char*>(PyMem_RawMalloc(s.size() + 1));
  if (p == nullptr) throw Error(ErrorKind::MemoryError);
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

[[noreturn]] void init_failure(const ClassSpec& cls) {
  // RuntimeError naming the class, with the underlying error as its cause.
  PythonError cause = PythonError::fetch();
  std::string msg = std::string("An error occurred while initializing class ") + cls.name;
  // PyException_SetCause steals a reference, hence the extra one taken by release() below.
  Ref err = Ref::steal(PyObject_CallOneArg(PyExc_RuntimeError, Ref::steal(PyUnicode_FromString(msg.c_str())).get()));
  if (!err) throw_python_error();
  PyException_SetCause(err.get(), Ref::borrow(cause.value()).release());
  PyErr_SetObject(PyExc_RuntimeError, err.get());
  throw_python_error();
}

PyTypeObject* create_type(ClassSpec& cls) {
  // Documentation: "Name(sig)\n--\n\ndoc" when there is a signature, else the docstring.
  std::string doc;
  if (cls.text_signature != nullptr) {
    doc = std::string(cls.name) + cls.text_signature + "\n--\n\n" + (cls.docstring ? cls.docstring : "");
  } else if (cls.docstring != nullptr) {
    doc = cls.docstring;
  }

  // These arrays are never deleted, because the type keeps pointing into them through tp_methods
  // and tp_getset.
  auto* methods = new std::vector<PyMethodDef>();
  auto* getsets = new std::vector<PyGetSetDef>();
  std::vector<PyType_Slot> slots;
  std::vector<const ClassAttr*> attrs;
  std::vector<const BlockNode*> nodes;
  for (const BlockNode* n = cls.head.load(std::memory_order_acquire); n != nullptr; n = n->next) nodes.push_back(n);
  // Blocks with a lower order come first. Equal orders keep their list order.
  std::stable_sort(nodes.begin(), nodes.end(), [](const BlockNode* a, const BlockNode* b) { return a->order < b->order; });
  for (const BlockNode* n : nodes) {
    const MemberBlock& b = *n->block;
    for (const PyMethodDef& m : b.methods) methods->push_back(m);
    for (const GetSet& g : b.getsets) {
      // Same-named properties merge, and a later block fills or overrides get, set and doc. For
      // example, one block giving a getter for "x" and another a setter yields one read-write
      // property.
      auto it = std::find_if(getsets->begin(), getsets->end(),
                             [&](const PyGetSetDef& d) { return std::strcmp(d.name, g.name) == 0; });
      if (it == getsets->end()) {
        getsets->push_back(PyGetSetDef{g.name, g.get, g.set, g.doc, nullptr});
      } else {
        if (g.get != nullptr) it->get = g.get;
        if (g.set != nullptr) it->set = g.set;
        if (g.doc != nullptr) it->doc = g.doc;
      }
    }
    for (const PyType_Slot& s : b.slots) slots.push_back(s);
    for (const ClassAttr& a : b.attrs) attrs.push_back(&a);
  }
  // These are the null sentinels the C API expects. They are why the checks below test size() > 1
  // rather than emptiness.
  methods->push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  getsets->push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});

  bool has_new = false;
  bool has_subscript = false;
  bool has_ass_subscript = false;
  for (PyType_Slot& s : slots) {
    if (s.slot == Py_tp_new) has_new = true;
    if (s.slot == Py_mp_subscript) has_subscript = true;
    if (s.slot == Py_mp_ass_subscript) has_ass_subscript = true;
    // For sequence-style classes, len() is routed through the sequence protocol instead of the
    // mapping one.
    if (s.slot == Py_mp_length && cls.sequence_style) s.slot = Py_sq_length;
  }
  if (!has_new) slots.push_back({Py_tp_new, reinterpret_cast<void*>(&no_constructor)});
  // A non-mapping class also gets sq_item and sq_ass_item forwarding to its subscript slots, which
  // lets index-based iteration reach them.
  if (!cls.mapping_style && has_subscript)
    slots.push_back({Py_sq_item, reinterpret_cast<void*>(&sequence_item_via_mapping)});
  if (!cls.mapping_style && has_ass_subscript)
    slots.push_back({Py_sq_ass_item, reinterpret_cast<void*>(&sequence_ass_item_via_mapping)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(cls.dealloc)});
  // Cycle collection is enabled only when a traverse function is given, and clear is installed
  // alongside it.
  unsigned long flags = Py_TPFLAGS_DEFAULT;
  if (cls.traverse != nullptr) {
    flags |= Py_TPFLAGS_HAVE_GC;
    slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(cls.traverse)});
    slots.push_back({Py_tp_clear, reinterpret_cast<void*>(cls.clear)});
  }
  if (methods->size() > 1) slots.push_back({Py_tp_methods, methods->data()});
  if (getsets->size() > 1) slots.push_back({Py_tp_getset, getsets->data()});
  if (!doc.empty()) slots.push_back({Py_tp_doc, leak_string(doc)});
  slots.push_back({0, nullptr});

  std::string qualified = std::string(cls.module) + "." + cls.name;
  PyType_Spec spec{leak_string(qualified), static_cast<int>(cls.basicsize), 0, static_cast<unsigned int>(flags), slots.data()};
  PyObject* type = PyType_FromSpec(&spec);
  if (type == nullptr) init_failure(cls);
  auto* tp = reinterpret_cast<PyTypeObject*>(type);
  // Without this, __doc__ would not be None for a class with no documentation.
  if (doc.empty()) {
    // No documentation at all: __doc__ is None.
    if (PyDict_SetItemString(tp->tp_dict, "__doc__", Py_None) < 0) init_failure(cls);
  }

  // If a type was stored while this one was being built, that stored type is kept and the new
  // object is released.
  if (cls.type == nullptr) {
    cls.type = tp;  // kept for the life of the process
  } else {
    Py_DECREF(type);
    return cls.type;
  }
  // Attributes are made only after cls.type is set, so a make function that calls class_type
  // receives the type instead of starting another creation.
  for (const ClassAttr* a : attrs) {
    PyObject* value = a->make(tp);
    if (value == nullptr) init_failure(cls);
    int rc = PyDict_SetItemString(tp->tp_dict, a->name, value);
    Py_DECREF(value);
    if (rc < 0) init_failure(cls);
  }
  // tp_dict was changed directly, so the type's attribute caches must be invalidated.
  if (!attrs.empty()) PyType_Modified(tp);
  return tp;
}

// A function-local static is used so registrars in other files that run at load time always find
// it initialised.
ModuleEntry*& module_entry_head() {
  static ModuleEntry* head = nullptr;
  return head;
}

}  // namespace

PyTypeObject* class_type(ClassSpec& cls) {
  if (cls.type != nullptr) return cls.type;
  return create_type(cls);
}

void register_module_entry(ModuleEntry& entry) {
  ModuleEntry*& head = module_entry_head();
  entry.next = head;
  head = &entry;
}

std::vector<const ModuleEntry*> module_entries(ModuleId module) {
  std::vector<const ModuleEntry*> out;
  for (ModuleEntry* e = module_entry_head(); e != nullptr; e = e->next)
    if (e->module == module) out.push_back(e);
  std::sort(out.begin(), out.end(), [](const ModuleEntry* a, const ModuleEntry* b) { return a->order < b->order; });
  return out;
}

}  // namespace orv::py
