#pragma once
// Class registry: every Python class is described by a ClassSpec; its members come in
// blocks that any source file may register at load time. The type object is created once,
// from that description and all of its blocks, the first time it is needed.
//
// Module members (classes, functions) register themselves the same way, with their place
// in the module; module initialisation adds them in that order.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <vector>

namespace orv::py {

struct GetSet {
  const char* name;
  getter get;
  setter set;
  const char* doc = nullptr;  // the property's __doc__, when it has one
};

// A class attribute computed once the type exists (enumeration members).
struct ClassAttr {
  const char* name;
  PyObject* (*make)(PyTypeObject* type);  // new reference, or null with an error set
};

struct MemberBlock {
  std::vector<PyMethodDef> methods;
  std::vector<GetSet> getsets;
  std::vector<PyType_Slot> slots;
  std::vector<ClassAttr> attrs;
};

// Blocks of one class join in ascending `order`, then in load order (which follows the link
// order of their files): a class whose blocks live in files of different folders gives them
// orders, so that its members' order does not hang on where the files stand.
struct BlockNode {
  const MemberBlock* block;
  BlockNode* next;
  int order = 0;
};

struct ClassSpec {
  constexpr ClassSpec(const char* name_, const char* module_, const char* text_signature_, const char* docstring_,
                      Py_ssize_t basicsize_, destructor dealloc_, bool mapping_style_, bool sequence_style_,
                      traverseproc traverse_ = nullptr, inquiry clear_ = nullptr)
      : name(name_),
        module(module_),
        text_signature(text_signature_),
        docstring(docstring_),
        basicsize(basicsize_),
        dealloc(dealloc_),
        mapping_style(mapping_style_),
        sequence_style(sequence_style_),
        traverse(traverse_),
        clear(clear_) {}
  ClassSpec(const ClassSpec&) = delete;
  ClassSpec& operator=(const ClassSpec&) = delete;

  const char* name;            // Python class name
  const char* module;          // "orvalis", "orvalis.experimental", "orvalis.dataset"
  const char* text_signature;  // constructor signature, e.g. "(value)"; null when none
  const char* docstring;       // null or empty when none
  Py_ssize_t basicsize;
  destructor dealloc;
  bool mapping_style;   // [] as mapping only: not iterable through the sequence protocol
  bool sequence_style;  // len() through the sequence protocol
  // Set for classes whose records hold Python references: their instances take part in the
  // host's cycle collection. Null for all others.
  traverseproc traverse;
  inquiry clear;
  std::atomic<BlockNode*> head{nullptr};
  PyTypeObject* type = nullptr;
};

// Pushes a block onto a class's list; safe to run from load-time initialisers.
void register_block(ClassSpec& cls, BlockNode& node);

// The class's type object, created on first call. Throws on failure.
PyTypeObject* class_type(ClassSpec& cls);

struct BlockRegistrar {
  BlockNode node;
  BlockRegistrar(ClassSpec& cls, const MemberBlock& block, int order = 0) : node{&block, nullptr, order} {
    register_block(cls, node);
  }
};

// ---------------------------------------------------------------------------------------------
// Module members.

enum class ModuleId : unsigned char { Main, Experimental, Dataset, Range, RangeValue, RangeSize };

struct ModuleEntry {
  ModuleId module;
  int order;
  ClassSpec* cls;        // a class, or
  PyMethodDef* function;  // a module function (static storage)
  ModuleEntry* next;
};

void register_module_entry(ModuleEntry& entry);
// Entries of one module sorted by their order.
std::vector<const ModuleEntry*> module_entries(ModuleId module);

// Places in `_orvalis`: functions first, then classes, by their numbers.
constexpr int main_function_order(int n) { return 1000 + n; }
constexpr int main_class_order(int n) { return 2000 + n; }

struct ClassRegistrar {
  ModuleEntry entry;
  ClassRegistrar(ModuleId m, int order, ClassSpec& cls) : entry{m, order, &cls, nullptr, nullptr} {
    register_module_entry(entry);
  }
};
struct FunctionRegistrar {
  ModuleEntry entry;
  FunctionRegistrar(ModuleId m, int order, PyMethodDef& def) : entry{m, order, nullptr, &def, nullptr} {
    register_module_entry(entry);
  }
};

}  // namespace orv::py
