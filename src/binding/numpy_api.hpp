#pragma once
// NumPy's C API for the whole module: one function table, loaded once. Include this header
// instead of <numpy/arrayobject.h>.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define NPY_TARGET_VERSION NPY_1_22_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL orv_numpy_api_table
// Only numpy_api.cpp defines the table; every other file refers to it.
#ifndef ORV_NUMPY_API_DEFINE_TABLE
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

namespace orv::numpy_api {

// Imports NumPy if needed and loads the table; the host's error when that fails.
void load();

// Loads the table when NumPy is already imported; false when it is not (nothing is imported).
bool load_if_imported();

// The int64 and float64 descriptors; valid once the table is loaded.
PyArray_Descr* int64_descr();
PyArray_Descr* float64_descr();

// The number of elements of an array about to be copied, `copy` saying whose copy it is ("The
// record's copy"): MemoryError naming its shape and that number when memory could never hold
// the copy (a broadcast view takes almost no memory whatever its shape).
std::size_t copyable_size(PyArrayObject* arr, const char* copy);

}  // namespace orv::numpy_api
