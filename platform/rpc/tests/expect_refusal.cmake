# Runs the generator on a bad description: it must fail, naming the file
# and the line and message of the description's first line ("// expect: ...").
execute_process(COMMAND /usr/bin/python3 ${GENERATOR} --check ${DESCRIPTION}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(STRINGS ${DESCRIPTION} first LIMIT_COUNT 1)
string(REGEX REPLACE "^// expect: " "" expected "${first}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the generator accepted ${DESCRIPTION}")
endif()
string(FIND "${err}" "${DESCRIPTION}:${expected}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "expected \"${DESCRIPTION}:${expected}\", the generator said: ${err}")
endif()
message(STATUS "${err}")
