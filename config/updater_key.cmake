# skarvel_write_updater_key(<base64> <header>): writes the updater's public
# key header, failing the build unless the text is the Base64 of a minisign
# public key file (a comment line, then the key line). An empty text writes an
# empty key: no update will verify. The header is rewritten only when its
# text changes. Also runs as a script, taking the key file itself:
#   cmake -DKEY_FILE=<public key file> -DOUT=<header> -P updater_key.cmake
function(skarvel_write_updater_key b64 out)
  string(STRIP "${b64}" b64)
  if(b64)
    if(NOT b64 MATCHES "^[A-Za-z0-9+/]+=*$")
      message(FATAL_ERROR "The updater public key must be Base64, got '${b64}'")
    endif()
    string(RANDOM LENGTH 12 tag)
    set(tmp "${CMAKE_CURRENT_BINARY_DIR}/updater_key_${tag}.b64")
    file(WRITE "${tmp}" "${b64}")
    execute_process(COMMAND base64 -d "${tmp}" OUTPUT_VARIABLE key_text RESULT_VARIABLE decoded ERROR_QUIET)
    file(REMOVE "${tmp}")
    if(NOT decoded EQUAL 0 OR NOT key_text MATCHES "^untrusted comment: [^\n]*\nRW[A-Za-z0-9+/]+=*\r?\n?$")
      message(FATAL_ERROR "The updater public key must be the Base64 of a minisign public key file")
    endif()
  endif()
  set(text "#pragma once\n// Generated: the Base64 of the public key file every update package must verify against.\nnamespace config {\ninline constexpr const char* updater_public_key = \"${b64}\";\n}  // namespace config\n")
  file(CONFIGURE OUTPUT "${out}" CONTENT "${text}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND KEY_FILE)
  if(NOT EXISTS "${KEY_FILE}")
    message(FATAL_ERROR "No updater key at ${KEY_FILE}")
  endif()
  execute_process(COMMAND base64 -w0 "${KEY_FILE}" OUTPUT_VARIABLE key_b64 RESULT_VARIABLE encoded)
  if(NOT encoded EQUAL 0)
    message(FATAL_ERROR "Cannot read the updater key at ${KEY_FILE}")
  endif()
  skarvel_write_updater_key("${key_b64}" "${OUT}")
endif()
