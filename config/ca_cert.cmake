# skarvel_write_ca_cert(<PEM file or empty> <header>): writes the header of
# the certificates the program checks the maker's hosts against, their bytes
# compiled in so an installed program needs no file of the build. An empty
# file name writes no certificates: the system's store is used. Fails the
# build unless the file holds PEM certificates. The header is rewritten only
# when its text changes. Also runs as a script:
#   cmake -DCA_FILE=<file or empty> -DOUT=<header> -P ca_cert.cmake
function(skarvel_write_ca_cert ca_file out)
  set(pem "")
  if(NOT ca_file STREQUAL "")
    if(NOT EXISTS "${ca_file}")
      message(FATAL_ERROR "No certificate file at ${ca_file}")
    endif()
    file(READ "${ca_file}" pem)
    if(NOT pem MATCHES "-----BEGIN CERTIFICATE-----")
      message(FATAL_ERROR "${ca_file} holds no PEM certificate")
    endif()
    # Printable ASCII and line ends only, so the bytes fit a raw string whose
    # end mark cannot occur in them.
    if(NOT pem MATCHES "^[ -~\t\r\n]*$" OR pem MATCHES "\\)pem\"")
      message(FATAL_ERROR "${ca_file} holds bytes other than PEM text")
    endif()
  endif()
  set(text "#pragma once\n// Generated: the certificates (PEM) the maker's hosts are checked against; empty: the\n// system's certificate store.\n#include <string_view>\nnamespace config {\ninline constexpr std::string_view gate_ca_pem = R\"pem(${pem})pem\";\n}  // namespace config\n")
  if(EXISTS "${out}")
    file(READ "${out}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${out}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED OUT)
  skarvel_write_ca_cert("${CA_FILE}" "${OUT}")
endif()
