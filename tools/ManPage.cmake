# Writes the man page zotprs.1 with help2man from the built tool's --help and
# --version, with each command's own help ('zotprs help COMMAND') as a section.
# Expects: ZOTPRS (the tool), HELP2MAN, INCLUDE (the section file to write), OUTPUT.
set(commands "")
execute_process(COMMAND ${ZOTPRS} --help OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "\n[Ss]ubcommands:\n([^\n]+\n)+" listed "${help}")
string(REGEX MATCHALL "\n  [a-z]+ " names "${listed}")
set(text "[COMMANDS]\n")
foreach(name ${names})
  string(STRIP "${name}" name)
  execute_process(COMMAND ${ZOTPRS} help ${name} OUTPUT_VARIABLE command_help
                  COMMAND_ERROR_IS_FATAL ANY)
  # As roff: backslashes escaped, a line that begins with a dot or a quote guarded.
  string(REPLACE "\\" "\\e" command_help "${command_help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" command_help "${command_help}")
  string(APPEND text ".SS zotprs ${name}\n.nf\n${command_help}.fi\n")
endforeach()
file(WRITE ${INCLUDE} "${text}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --include ${INCLUDE}
    --name "the V4 export of an assembly, and the reading of export sequences"
    --output ${OUTPUT} ${ZOTPRS}
  COMMAND_ERROR_IS_FATAL ANY)
