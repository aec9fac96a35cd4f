# Run at install time: copies into TM48_DLL_DESTINATION every DLL that the given binaries import,
# directly or through another copied DLL, found in TM48_DLL_DIRS (names compared without case,
# as Windows does). DLLs found in none of them are Windows' own and stay where they are.
# Copied DLLs are stripped of their debugging sections when TM48_STRIP names a strip tool.
#   TM48_DLL_BINARIES  the programs and plugins
#   TM48_OBJDUMP       MinGW's objdump, which lists a binary's imports
function(tm48_imports binary out)
    execute_process(COMMAND ${TM48_OBJDUMP} -p ${binary} OUTPUT_VARIABLE dump
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot read the imports of ${binary}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
    list(TRANSFORM lines REPLACE "DLL Name: " "")
    list(TRANSFORM lines TOLOWER)
    set(${out} ${lines} PARENT_SCOPE)
endfunction()

# Every DLL of the search folders, by its lower-case name.
foreach(dir IN LISTS TM48_DLL_DIRS)
    file(GLOB dlls ${dir}/*.dll)
    foreach(dll IN LISTS dlls)
        get_filename_component(name ${dll} NAME)
        string(TOLOWER ${name} key)
        if(NOT DEFINED available_${key})
            set(available_${key} ${dll})
        endif()
    endforeach()
endforeach()

set(pending ${TM48_DLL_BINARIES})
set(copied)
while(pending)
    list(POP_FRONT pending binary)
    tm48_imports(${binary} imports)
    foreach(key IN LISTS imports)
        list(FIND copied ${key} seen)
        if(NOT DEFINED available_${key} OR NOT seen EQUAL -1)
            continue()
        endif()
        list(APPEND copied ${key})
        file(INSTALL DESTINATION ${TM48_DLL_DESTINATION} TYPE SHARED_LIBRARY
             FILES ${available_${key}})
        get_filename_component(name ${available_${key}} NAME)
        if(TM48_STRIP)
            execute_process(COMMAND ${TM48_STRIP} --strip-debug ${TM48_DLL_DESTINATION}/${name})
        endif()
        list(APPEND pending ${available_${key}})
    endforeach()
endwhile()
