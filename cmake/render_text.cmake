# Writes INPUT to OUTPUT as plain text with CR LF line ends, as Windows editors show text: a
# manual page (INPUT ending in .1) rendered by GROFF as ASCII without escape sequences or
# overstrikes, any other file as it is.
#
#   cmake -DGROFF=groff -DINPUT=tabshape.1 -DOUTPUT=tabshape.txt -P render_text.cmake
if(INPUT MATCHES "\\.1$")
  execute_process(COMMAND ${GROFF} -ww -man -Tascii -P-cbou ${INPUT} OUTPUT_VARIABLE text ERROR_VARIABLE warnings
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff could not render ${INPUT} (status ${status}): ${warnings}")
  endif()
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
