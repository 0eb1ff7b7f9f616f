# skarvel_write_policy_key(<hex> <header>): writes the policy's public key
# header, failing the build unless the key is 64 hex digits (32 bytes). The
# header is rewritten only when its text changes. Also runs as a script:
#   cmake -DKEY_FILE=<file holding the hex> -DOUT=<header> -P policy_key.cmake
function(skarvel_write_policy_key hex out)
  string(STRIP "${hex}" hex)
  if(NOT hex MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR "The policy public key must be hexadecimal digits, got '${hex}'")
  endif()
  string(LENGTH "${hex}" length)
  if(NOT length EQUAL 64)
    message(FATAL_ERROR "The policy public key must decode to 32 bytes (64 hex digits), got ${length} digits")
  endif()
  set(text "#pragma once\n// Generated: the Ed25519 key every version policy must be signed with.\n#include <string_view>\nnamespace config {\ninline constexpr std::string_view policy_public_key = \"${hex}\";\n}  // namespace config\n")
  file(CONFIGURE OUTPUT "${out}" CONTENT "${text}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND KEY_FILE)
  if(NOT EXISTS "${KEY_FILE}")
    message(FATAL_ERROR "No policy key at ${KEY_FILE}")
  endif()
  file(READ "${KEY_FILE}" key_text)
  skarvel_write_policy_key("${key_text}" "${OUT}")
endif()
