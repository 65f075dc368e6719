# glyphane_source_date_epoch(DIR EPOCH FROM HEAD_LOG): the one time that every
# time stamp of a build of DIR carries: SOURCE_DATE_EPOCH from the environment
# when it is set, else the time of DIR's last commit, else 0 (a tree without
# its git history). FROM says which; HEAD_LOG is the file that git appends to
# whenever HEAD moves (empty without git), for configuring again then.
function(glyphane_source_date_epoch dir epoch_var from_var head_log_var)
    set(${head_log_var} "" PARENT_SCOPE)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
            message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: "
                                "'$ENV{SOURCE_DATE_EPOCH}'")
        endif()
        set(${epoch_var} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
        set(${from_var} "SOURCE_DATE_EPOCH" PARENT_SCOPE)
        return()
    endif()
    set(${epoch_var} 0 PARENT_SCOPE)
    set(${from_var} "no git history" PARENT_SCOPE)
    find_program(GLYPHANE_GIT git)
    if(NOT GLYPHANE_GIT)
        return()
    endif()
    execute_process(COMMAND ${GLYPHANE_GIT} rev-parse --show-toplevel --git-path logs/HEAD
                    WORKING_DIRECTORY ${dir}
                    OUTPUT_VARIABLE git RESULT_VARIABLE rc
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT rc EQUAL 0)
        return()
    endif()
    string(REPLACE "\n" ";" git "${git}")
    list(GET git 0 top)
    # Only the tree's own history counts, not that of a folder around it.
    get_filename_component(top "${top}" REALPATH)
    get_filename_component(real_dir "${dir}" REALPATH)
    if(NOT top STREQUAL real_dir)
        return()
    endif()
    execute_process(COMMAND ${GLYPHANE_GIT} log -1 --format=%ct
                    WORKING_DIRECTORY ${dir}
                    OUTPUT_VARIABLE time RESULT_VARIABLE rc
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT rc EQUAL 0 OR NOT time MATCHES "^[0-9]+$")
        return()
    endif()
    list(GET git 1 head_log)
    get_filename_component(head_log "${head_log}" ABSOLUTE BASE_DIR ${dir})
    set(${epoch_var} ${time} PARENT_SCOPE)
    set(${from_var} "the last commit" PARENT_SCOPE)
    set(${head_log_var} ${head_log} PARENT_SCOPE)
endfunction()
