# Assembles the shipped gateway catalogue "bramki.xml" from one UTF-8 file per gateway in
# data/bramki/ (in file name order) and writes it in windows-1250, as the program reads it.
#   cmake -DSOURCE_DIR=<data/bramki> -DOUTPUT=<dane/bramki.xml> -P BuildCatalogue.cmake
file(GLOB _gateways "${SOURCE_DIR}/*.xml")
list(SORT _gateways COMPARE NATURAL)
set(_text "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\n<Bramki>\n")
foreach(_file IN LISTS _gateways)
  file(READ "${_file}" _gateway)
  string(APPEND _text "${_gateway}")
endforeach()
string(APPEND _text "</Bramki>\n")
file(WRITE "${OUTPUT}.utf8" "${_text}")
execute_process(
  COMMAND iconv -f UTF-8 -t WINDOWS-1250 "${OUTPUT}.utf8"
  OUTPUT_FILE "${OUTPUT}.tmp"
  RESULT_VARIABLE _result)
file(REMOVE "${OUTPUT}.utf8")
if(NOT _result EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "A gateway file holds characters that windows-1250 cannot hold")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
