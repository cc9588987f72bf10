# Fails unless the host's output holds exactly `count` summary lines of the
# kind that `expected` (a regular expression from the line's start to its
# end) describes, every one of them matching it.
function(zav_expect_summaries output count expected)
  string(REGEX REPLACE " .*" "" kind "${expected}")
  string(REGEX MATCHALL "(^|\n)${kind} +[^\n]*" lines "${output}")
  list(LENGTH lines found)
  if(NOT found EQUAL count)
    message(FATAL_ERROR "${found} '${kind}' lines, ${count} expected:\n${output}")
  endif()
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(NOT line MATCHES "^${expected}$")
      message(FATAL_ERROR "'${line}' is not '${expected}'")
    endif()
  endforeach()
endfunction()
