# Runs one program under the emulator with stdin from a file and compares
# stdout, stderr and the exit status with the expectations.
#   -DEMULATOR=<list> -DEXE=<exe> -DARGS=<list> -DEXIT=<status>
#   -DSTDOUT=<file> -DSTDERR=<file>  (LF line ends; the program writes CR LF)
#   -DSTDERR_REGEX=<regex>           instead of STDERR
#   -DWORKDIR=<dir>
if(NOT DEFINED WORKDIR)
	set(WORKDIR ${CMAKE_CURRENT_BINARY_DIR})
endif()
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
string(REPLACE "|" ";" ARGS "${ARGS}")
set(input ${WORKDIR}/empty_input.txt)
file(WRITE ${input} "")
execute_process(COMMAND ${EMULATOR} ${EXE} ${ARGS}
	INPUT_FILE ${input}
	OUTPUT_FILE ${WORKDIR}/STDOUT.txt ERROR_FILE ${WORKDIR}/STDERR.txt RESULT_VARIABLE rc
	WORKING_DIRECTORY ${WORKDIR})
# Compared as hex: output variables and plain file(READ) drop the CRs.
file(READ ${WORKDIR}/STDOUT.txt out_hex HEX)
file(READ ${WORKDIR}/STDERR.txt err_hex HEX)
file(READ ${WORKDIR}/STDERR.txt err)
set(actual_STDOUT "${out_hex}")
set(actual_STDERR "${err_hex}")
if(NOT rc STREQUAL EXIT)
	message(SEND_ERROR "exit status ${rc}, expected ${EXIT}")
endif()
foreach(stream STDOUT STDERR)
	if(DEFINED ${stream})
		file(READ ${${stream}} expected HEX)
		string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " expected "${expected}")
		string(REPLACE "0a " "0d0a " expected "${expected}")
		string(REPLACE " " "" expected "${expected}")
		set(actual "${actual_${stream}}")
		if(NOT actual STREQUAL expected)
			file(READ ${WORKDIR}/${stream}.txt shown)
			message(SEND_ERROR "${stream} differs (hex, LF written as CR LF):\n expected ${expected}\n actual   ${actual}\n${shown}")
		endif()
	endif()
endforeach()
if(DEFINED STDERR_REGEX AND NOT err MATCHES "${STDERR_REGEX}")
	message(SEND_ERROR "stderr does not match ${STDERR_REGEX}:\n${err}")
endif()
