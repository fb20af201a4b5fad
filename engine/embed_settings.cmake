# Writes a C++ source holding the text of the shipped default configuration
# (IN) as a raw string literal (OUT).
file(READ "${IN}" text)
string(FIND "${text}" ")orvconf\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw-string delimiter")
endif()
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}; do not edit.\n"
  "extern const char* const g_ShippedSettingsText;\n"
  "extern const unsigned long g_ShippedSettingsSize;\n"
  "static const char kText[] = R\"orvconf(${text})orvconf\";\n"
  "const char* const g_ShippedSettingsText = kText;\n"
  "const unsigned long g_ShippedSettingsSize = sizeof(kText) - 1;\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
