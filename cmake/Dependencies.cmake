# Everything the build takes from the system, found at configure time: a package that is
# missing, or whose version does not fit, stops configuring with a message naming the Debian
# package that provides it (scripts/bootstrap installs them all).

# find_package(<NAME> [<VERSION>] <ARGS>...), stopping with the Debian package DEBIAN named
# when nothing fit is found.
macro(orvalis_require_package)
  cmake_parse_arguments(_require "" "NAME;VERSION;DEBIAN" "ARGS" ${ARGN})
  find_package(${_require_NAME} ${_require_VERSION} ${_require_ARGS})
  if(NOT ${_require_NAME}_FOUND)
    if(_require_VERSION)
      set(_require_what "${_require_NAME} ${_require_VERSION} or later")
    else()
      set(_require_what "${_require_NAME}")
    endif()
    message(FATAL_ERROR "${_require_what} not found: install the Debian package ${_require_DEBIAN}")
  endif()
endmacro()

orvalis_require_package(NAME Python VERSION 3.11 DEBIAN python3-dev ARGS COMPONENTS Interpreter Development.Module)

# NumPy's C API headers (instance data reads and makes NumPy arrays).
execute_process(
  COMMAND "${Python_EXECUTABLE}" -c "import numpy; print(numpy.get_include())"
  OUTPUT_VARIABLE ORVALIS_NUMPY_INCLUDE_DIR
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE ORVALIS_NUMPY_RESULT)
if(NOT ORVALIS_NUMPY_RESULT EQUAL 0 OR NOT EXISTS "${ORVALIS_NUMPY_INCLUDE_DIR}/numpy/arrayobject.h")
  message(FATAL_ERROR "NumPy headers not found (install numpy for ${Python_EXECUTABLE})")
endif()

# Header libraries.
orvalis_require_package(NAME tsl-ordered-map VERSION 1.0 DEBIAN libtsl-ordered-map-dev ARGS CONFIG)

# The dataset library's downloads, checksums, archives and gzip.
orvalis_require_package(NAME ZLIB DEBIAN zlib1g-dev)
orvalis_require_package(NAME CURL DEBIAN libcurl4-openssl-dev)
orvalis_require_package(NAME OpenSSL DEBIAN libssl-dev ARGS COMPONENTS Crypto)
orvalis_require_package(NAME LibArchive DEBIAN libarchive-dev)

# Protocol buffers: the C++ library reads the model schema; protoc writes its C++ code, the
# exchange format's Python code and the descriptors that the field constants are made from.
# Debian's static libprotobuf is not position independent, so the shared one is used.
orvalis_require_package(NAME Protobuf VERSION 3.21 DEBIAN libprotobuf-dev)
if(NOT TARGET protobuf::protoc OR NOT Protobuf_PROTOC_EXECUTABLE)
  message(FATAL_ERROR "protoc not found: install the Debian package protobuf-compiler")
endif()
execute_process(
  COMMAND "${Protobuf_PROTOC_EXECUTABLE}" --version
  OUTPUT_VARIABLE ORVALIS_PROTOC_VERSION
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE ORVALIS_PROTOC_RESULT)
if(NOT ORVALIS_PROTOC_RESULT EQUAL 0 OR NOT ORVALIS_PROTOC_VERSION MATCHES "^libprotoc ([0-9]+)\\.([0-9]+)(\\.[0-9]+)?$")
  message(FATAL_ERROR "${Protobuf_PROTOC_EXECUTABLE} does not run as protoc: install the Debian package protobuf-compiler")
endif()
# Releases are numbered 3.19, 3.20, 3.21, then 22, 23, ...
if(CMAKE_MATCH_1 EQUAL 3)
  set(ORVALIS_PROTOC_RELEASE "${CMAKE_MATCH_2}")
else()
  set(ORVALIS_PROTOC_RELEASE "${CMAKE_MATCH_1}")
endif()
string(REGEX REPLACE "^libprotoc " "" ORVALIS_PROTOC_VERSION "${ORVALIS_PROTOC_VERSION}")
# The exchange format's Python code must import under every runtime that pyproject.toml allows
# (protobuf>=4.21,<5). The 4.x runtimes refuse code from protoc before 3.19, and a runtime is
# only promised to read code of its own release or an earlier one, so code from release 22 on
# may need more than the 4.21 runtime has.
if(ORVALIS_PROTOC_RELEASE LESS 19 OR ORVALIS_PROTOC_RELEASE GREATER_EQUAL 22)
  message(FATAL_ERROR "protoc ${ORVALIS_PROTOC_VERSION} is not one of 3.19 to 3.21, whose Python code every "
                      "protocol-buffers runtime that pyproject.toml allows (protobuf>=4.21,<5) imports: install the "
                      "Debian package protobuf-compiler (3.21)")
endif()
# The C++ code that protoc writes compiles only against the library of its own version.
if(NOT ORVALIS_PROTOC_VERSION VERSION_EQUAL Protobuf_VERSION)
  message(FATAL_ERROR "protoc ${ORVALIS_PROTOC_VERSION} and the protocol-buffers library ${Protobuf_VERSION} differ: "
                      "install the Debian packages protobuf-compiler and libprotobuf-dev of the same version")
endif()

# The protocol-buffers Python runtime: the field constants are read from the schemas'
# descriptors with it, and protoc's Python code must import under it.
set(ORVALIS_PROTOC_CHECK_DIR "${CMAKE_BINARY_DIR}/protoc_check")
file(WRITE "${ORVALIS_PROTOC_CHECK_DIR}/orvalis_protoc_check.proto"
     "syntax = \"proto3\";\npackage orvalis_protoc_check;\nmessage Check { optional string text = 1; }\n")
execute_process(
  COMMAND "${Protobuf_PROTOC_EXECUTABLE}" "--proto_path=${ORVALIS_PROTOC_CHECK_DIR}"
          "--python_out=${ORVALIS_PROTOC_CHECK_DIR}" orvalis_protoc_check.proto
  RESULT_VARIABLE ORVALIS_PROTOC_RESULT
  ERROR_VARIABLE ORVALIS_PROTOC_ERROR)
if(NOT ORVALIS_PROTOC_RESULT EQUAL 0)
  message(FATAL_ERROR "protoc ${ORVALIS_PROTOC_VERSION} fails to write Python code: ${ORVALIS_PROTOC_ERROR}")
endif()
execute_process(
  COMMAND "${Python_EXECUTABLE}" -c
          "import sys\ntry:\n    from google.protobuf import descriptor_pb2\nexcept ImportError:\n    sys.exit(3)\nsys.path.insert(0, sys.argv[1])\nimport orvalis_protoc_check_pb2"
          "${ORVALIS_PROTOC_CHECK_DIR}"
  RESULT_VARIABLE ORVALIS_PROTOC_RESULT
  ERROR_VARIABLE ORVALIS_PROTOC_ERROR
  OUTPUT_QUIET)
if(ORVALIS_PROTOC_RESULT EQUAL 3)
  message(FATAL_ERROR "the protocol-buffers Python runtime is not installed for ${Python_EXECUTABLE}: "
                      "pip install \"protobuf>=4.21,<5\" (scripts/bootstrap does)")
elseif(NOT ORVALIS_PROTOC_RESULT EQUAL 0)
  message(FATAL_ERROR "the Python code of protoc ${ORVALIS_PROTOC_VERSION} does not import under the protocol-buffers "
                      "runtime of ${Python_EXECUTABLE}:\n${ORVALIS_PROTOC_ERROR}")
endif()
