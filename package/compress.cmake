# Compresses IN into OUT with gzip -9n. With VERSION given, IN is a manual page whose footer
# (the .TH line's fourth field) is set to "KLV for Multitaskers VERSION" first.
# Usage: cmake -DIN=... -DOUT=... -DGZIP=... [-DVERSION=...] -P compress.cmake
file(READ ${IN} text)
if(DEFINED VERSION)
  string(REGEX REPLACE "(\\.TH [^\n]*)\"KLV for Multitaskers[^\"]*\"" "\\1\"KLV for Multitaskers ${VERSION}\""
    text "${text}")
  if(NOT text MATCHES "\\.TH [^\n]*\"KLV for Multitaskers ${VERSION}\"")
    message(FATAL_ERROR "${IN}: no .TH footer \"KLV for Multitaskers ...\" to set")
  endif()
endif()
set(plain ${OUT}.tmp)
file(WRITE ${plain} "${text}")
execute_process(COMMAND ${GZIP} -9n -c ${plain} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
file(REMOVE ${plain})
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip failed on ${IN}")
endif()
