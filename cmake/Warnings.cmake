# Warnings for our own targets: norvaly_warnings(target)
function(norvaly_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
