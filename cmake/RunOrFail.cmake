# For scripts run with `cmake -P`: runs a command and stops the script with a fatal
# error naming WHAT when the command fails.
function(run_or_fail what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result})")
  endif()
endfunction()
