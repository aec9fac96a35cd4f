# The Song-style face the tool carries: a subset of AR PL UMing CN that holds every character of
# the interface's texts, found in the sources' literals and the Qt translation the tool carries
# at build time, plus printable ASCII.
# It is renamed so that it never clashes with an installed face, and embedded as a resource.
# A text with a character the face cannot draw fails the build and names its file and line.

set(TM48_SONG_FONT_FILE /usr/share/fonts/truetype/arphic/uming.ttc CACHE FILEPATH
    "The font file (fonts-arphic-uming) the embedded Song-style face is cut from")
set(TM48_SONG_FONT_FACE "AR PL UMing CN" CACHE STRING "The face of that file to cut from")
set(TM48_EMBEDDED_FONT_FAMILY "TM48 Song")
set(TM48_EMBEDDED_FONT_RESOURCE /fonts/tm48-song.ttf)

# A python3 that has fontTools (python3-fonttools); a python3 first on the PATH may be another
# installation without it, so Debian's own comes next.
if(NOT TM48_FONT_PYTHON)
    find_program(tm48_path_python python3)
    foreach(candidate IN ITEMS ${tm48_path_python} /usr/bin/python3)
        execute_process(COMMAND ${candidate} -c "import fontTools.subset"
                        RESULT_VARIABLE tm48_fonttools_missing OUTPUT_QUIET ERROR_QUIET)
        if(tm48_fonttools_missing EQUAL 0)
            set(TM48_FONT_PYTHON ${candidate} CACHE FILEPATH "A python3 with fontTools")
            break()
        endif()
    endforeach()
    if(NOT TM48_FONT_PYTHON)
        message(FATAL_ERROR "No python3 with fontTools: install python3-fonttools "
                            "(bash scripts/setup.sh does)")
    endif()
endif()
if(NOT EXISTS ${TM48_SONG_FONT_FILE})
    message(FATAL_ERROR "No ${TM48_SONG_FONT_FILE}: install fonts-arphic-uming "
                        "(bash scripts/setup.sh does) or set TM48_SONG_FONT_FILE")
endif()

# Adds the face to TARGET's resources. Every C++ file and SVG picture under the given folders is
# read for texts, and every Qt translation (.qm) given, whose texts the windows show as well.
function(tm48_embed_song_font target)
    set(source_dirs ${ARGN})
    set(globs)
    set(translations)
    foreach(dir IN LISTS source_dirs)
        if(dir MATCHES "\\.qm$")
            list(APPEND translations ${dir})
        else()
            list(APPEND globs ${dir}/*.cpp ${dir}/*.h ${dir}/*.svg ${dir}/*.svg.in)
        endif()
    endforeach()
    file(GLOB_RECURSE text_sources CONFIGURE_DEPENDS ${globs})
    list(APPEND text_sources ${translations})

    set(script ${PROJECT_SOURCE_DIR}/app/font/embed_font.py)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/font)
    set(chars ${out_dir}/ui-chars.txt)
    get_filename_component(font_name ${TM48_EMBEDDED_FONT_RESOURCE} NAME)
    set(font ${out_dir}/${font_name})
    file(MAKE_DIRECTORY ${out_dir})

    # Runs on every source change but rewrites the list only when a character came or went,
    # so the subset below is only cut again then.
    add_custom_command(
        OUTPUT ${chars}
        COMMAND ${TM48_FONT_PYTHON} ${script} collect ${TM48_SONG_FONT_FILE}
                "${TM48_SONG_FONT_FACE}" ${chars} ${source_dirs}
        DEPENDS ${script} ${text_sources} ${TM48_SONG_FONT_FILE}
        COMMENT "Collecting the characters of the interface's texts"
        VERBATIM)
    add_custom_command(
        OUTPUT ${font}
        COMMAND ${TM48_FONT_PYTHON} ${script} subset ${TM48_SONG_FONT_FILE}
                "${TM48_SONG_FONT_FACE}" "${TM48_EMBEDDED_FONT_FAMILY}" ${chars} ${font}
        DEPENDS ${script} ${chars} ${TM48_SONG_FONT_FILE}
        COMMENT "Cutting the embedded Song-style face to the interface's characters"
        VERBATIM)

    get_filename_component(prefix ${TM48_EMBEDDED_FONT_RESOURCE} DIRECTORY)
    qt_add_resources(${target} tm48_embedded_font PREFIX ${prefix} BASE ${out_dir}
                     FILES ${font})
    target_compile_definitions(${target} PRIVATE
        TM48_EMBEDDED_FONT_RESOURCE=":${TM48_EMBEDDED_FONT_RESOURCE}")
    # The font test checks every collected character against the face the windows choose.
    set_property(GLOBAL PROPERTY TM48_UI_CHARS_FILE ${chars})
endfunction()
