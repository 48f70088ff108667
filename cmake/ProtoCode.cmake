# Code generated from the protocol-buffers schemas under proto/, the only source of both
# formats, into the build tree at build time:
# - the model schema (orvalis) as C++ message classes, which its reader uses (orvalis_proto);
# - the exchange format (vantor) as Python code, next to the development build's module;
# - the field numbers and enumeration values of every schema as C++ constants
#   (<schema>.fields.hpp, orvalis_proto_fields), which the hand-written writers of both
#   formats use, so that a schema edit changes the writers with it or fails to compile.

set(ORVALIS_PROTO_ROOT "${CMAKE_CURRENT_SOURCE_DIR}/proto")
set(ORVALIS_PROTO_CPP_DIR "${CMAKE_BINARY_DIR}/proto_cpp")
set(ORVALIS_PROTO_FIELDS_DIR "${CMAKE_BINARY_DIR}/proto_fields")
# The Python code lands at <build>/vantor/v1, next to the development build's module, so
# that PYTHONPATH=<build>:python finds it (python/vantor extends its package path).
set(ORVALIS_PROTO_PY_DIR "${CMAKE_BINARY_DIR}")
file(GLOB_RECURSE ORVALIS_PROTO_FILES CONFIGURE_DEPENDS "${ORVALIS_PROTO_ROOT}/*.proto")
file(MAKE_DIRECTORY "${ORVALIS_PROTO_CPP_DIR}" "${ORVALIS_PROTO_FIELDS_DIR}")

set(ORVALIS_PROTO_NAMES)
set(ORVALIS_PROTO_CPP_OUTPUTS)
set(ORVALIS_PROTO_PY_OUTPUTS)
set(ORVALIS_PROTO_FIELDS_OUTPUTS)
foreach(proto IN LISTS ORVALIS_PROTO_FILES)
  file(RELATIVE_PATH rel "${ORVALIS_PROTO_ROOT}" "${proto}")
  string(REGEX REPLACE "\\.proto$" "" stem "${rel}")
  list(APPEND ORVALIS_PROTO_NAMES "${rel}")
  list(APPEND ORVALIS_PROTO_FIELDS_OUTPUTS "${ORVALIS_PROTO_FIELDS_DIR}/${stem}.fields.hpp")
  if(rel MATCHES "^vantor/")
    set(outputs "${ORVALIS_PROTO_PY_DIR}/${stem}_pb2.py")
    set(out_args "--python_out=${ORVALIS_PROTO_PY_DIR}")
    list(APPEND ORVALIS_PROTO_PY_OUTPUTS ${outputs})
  else()
    set(outputs "${ORVALIS_PROTO_CPP_DIR}/${stem}.pb.cc" "${ORVALIS_PROTO_CPP_DIR}/${stem}.pb.h")
    set(out_args "--cpp_out=${ORVALIS_PROTO_CPP_DIR}")
    list(APPEND ORVALIS_PROTO_CPP_OUTPUTS "${ORVALIS_PROTO_CPP_DIR}/${stem}.pb.cc")
  endif()
  # Every schema is a dependency: imports may change what a file generates.
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND protobuf::protoc "--proto_path=${ORVALIS_PROTO_ROOT}" ${out_args} "${proto}"
    DEPENDS ${ORVALIS_PROTO_FILES} protobuf::protoc
    COMMENT "Generating code for ${rel}"
    VERBATIM)
endforeach()

orvalis_add_static_library(orvalis_proto ${ORVALIS_PROTO_CPP_OUTPUTS})
# SYSTEM: warnings in generated headers are not ours to fix.
target_include_directories(orvalis_proto SYSTEM PUBLIC "${ORVALIS_PROTO_CPP_DIR}")
target_link_libraries(orvalis_proto PUBLIC protobuf::libprotobuf)

add_custom_target(vantor_python ALL DEPENDS ${ORVALIS_PROTO_PY_OUTPUTS})

# The field constants, from the descriptors of all the schemas at once.
set(ORVALIS_PROTO_DESCRIPTORS "${ORVALIS_PROTO_FIELDS_DIR}/schemas.desc")
add_custom_command(
  OUTPUT ${ORVALIS_PROTO_FIELDS_OUTPUTS}
  BYPRODUCTS "${ORVALIS_PROTO_DESCRIPTORS}"
  COMMAND protobuf::protoc "--proto_path=${ORVALIS_PROTO_ROOT}" "--descriptor_set_out=${ORVALIS_PROTO_DESCRIPTORS}"
          ${ORVALIS_PROTO_NAMES}
  COMMAND "${Python_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/cmake/proto_fields.py" "${ORVALIS_PROTO_DESCRIPTORS}"
          "${ORVALIS_PROTO_FIELDS_DIR}" ${ORVALIS_PROTO_NAMES}
  DEPENDS ${ORVALIS_PROTO_FILES} protobuf::protoc "${CMAKE_CURRENT_SOURCE_DIR}/cmake/proto_fields.py"
  WORKING_DIRECTORY "${ORVALIS_PROTO_ROOT}"
  COMMENT "Generating the field constants of the protocol-buffers schemas"
  VERBATIM)
add_custom_target(orvalis_proto_fields_headers DEPENDS ${ORVALIS_PROTO_FIELDS_OUTPUTS})
add_library(orvalis_proto_fields INTERFACE)
target_include_directories(orvalis_proto_fields INTERFACE "${ORVALIS_PROTO_FIELDS_DIR}")
add_dependencies(orvalis_proto_fields orvalis_proto_fields_headers)
# The constants are of the wire-format library's field types.
target_link_libraries(orvalis_proto_fields INTERFACE orvalis_wire_format)
