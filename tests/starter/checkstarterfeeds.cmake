# SPDX-License-Identifier: GPL-3.0-or-later
# Run as a script: cmake -DSEED=... -DPROGRAM=... -DSTARTER=... -DWORK=... -P this file
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(database ${WORK}/state/directory.db)

# seed(<expected stderr> [VAR=value...]): the seeding as the run script does it.
function(seed expected_output)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} ${SEED} ${PROGRAM} ${database}
                    RESULT_VARIABLE result ERROR_VARIABLE said OUTPUT_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "seeding failed: ${said}")
    endif()
    string(STRIP "${said}" said)
    if(NOT said STREQUAL expected_output)
        message(FATAL_ERROR "seeding said \"${said}\", expected \"${expected_output}\"")
    endif()
endfunction()

# Every feed of the file is usable and listed on the first start, nothing on the next.
file(READ ${STARTER} opml)
string(REGEX MATCHALL "xmlUrl=\"[^\"]*\"" addresses "${opml}")
list(LENGTH addresses count)
if(count LESS 25)
    message(FATAL_ERROR "only ${count} starter feeds")
endif()
seed("listed ${count}, already listed 0, unusable 0")
seed("")

execute_process(COMMAND ${PROGRAM} feeds --database sqlite:${database}
                RESULT_VARIABLE result OUTPUT_VARIABLE listed)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "listing the feeds failed")
endif()
string(REGEX MATCHALL "https://[^\n\t ]+" listed_addresses "${listed}")
list(LENGTH listed_addresses listed_count)
if(NOT listed_count EQUAL count)
    message(FATAL_ERROR "${listed_count} https feeds listed of ${count}:\n${listed}")
endif()

# Set empty, the directory starts with nothing in it.
file(REMOVE ${database})
seed("" WIRELARK_STARTER_FEEDS=)
if(EXISTS ${database})
    message(FATAL_ERROR "an empty start still made a database")
endif()
