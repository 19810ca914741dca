# Makes the manual page of gadr from its help texts: the overview that
# "gadr --help" prints, then the help of every command that its "commands:"
# list names, each as the tool prints it.
#   cmake -DGADR=path/to/gadr -DVERSION=1.0.0 -DOUTPUT=gadr.1 -P make-man.cmake

function(help_of out)
  execute_process(COMMAND ${GADR} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " words "${ARGN}")
    message(FATAL_ERROR "gadr ${words} --help failed: ${status}")
  endif()
  # roff: a backslash is \e, a minus sign \-, and a line may not begin with a
  # control character.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${GADR} --help OUTPUT_VARIABLE overview RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gadr --help failed: ${status}")
endif()
string(REGEX MATCH "\ncommands:\n(  [^\n]*\n)+" list "${overview}")
string(REGEX MATCHALL "\n  [a-z]+( [a-z]+)?  " names "${list}")
if(NOT names)
  message(FATAL_ERROR "gadr --help lists no commands")
endif()

help_of(overview_roff)
set(page ".TH GADR 1 \"\" \"GADROSYS ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\ngadr \\- drives the gatherer module GADROSYS the way a host does\n")
string(APPEND page ".SH SYNOPSIS\n.nf\n${overview_roff}.fi\n.SH COMMANDS\n")
foreach(name ${names})
  string(STRIP "${name}" name)
  separate_arguments(words UNIX_COMMAND "${name}")
  help_of(text ${words})
  string(APPEND page ".SS gadr ${name}\n.nf\n${text}.fi\n")
endforeach()
help_of(version_roff --version)
string(APPEND page ".SS gadr \\-\\-version\n.nf\n${version_roff}.fi\n")
file(WRITE ${OUTPUT} "${page}")
