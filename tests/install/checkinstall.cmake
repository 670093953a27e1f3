# SPDX-License-Identifier: GPL-3.0-or-later
# Run as a script: cmake -DBUILD_DIR=... -DPREFIX=... -P checkinstall.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()

set(id com.corvanel.Wirelark)
set(expected
    bin/wirelark
    bin/wirelark-directory
    lib/systemd/system/wirelark-directory.service
    share/man/man1/wirelark-directory.1
    share/applications/${id}.desktop
    share/icons/hicolor/scalable/apps/${id}.svg
    share/metainfo/${id}.metainfo.xml
    share/man/man1/wirelark.1
    share/doc/wirelark/LICENSE)
foreach(size 16 24 32 48 64 128 256)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${id}.png)
endforeach()
foreach(path ${expected})
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

# An icon in a size folder that is drawn at another size is scaled again by every launcher.
foreach(size 16 24 32 48 64 128 256)
    file(READ ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${id}.png header
         LIMIT 24 HEX)
    # The PNG header's width and height, big-endian, at bytes 16 to 23.
    string(SUBSTRING ${header} 32 16 dimensions)
    math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" hex_size ${hex_size})
    string(LENGTH ${hex_size} digits)
    math(EXPR pad "8 - ${digits}")
    string(REPEAT "0" ${pad} zeros)
    string(TOLOWER "${zeros}${hex_size}${zeros}${hex_size}" want)
    if(NOT dimensions STREQUAL want)
        message(FATAL_ERROR "the ${size}x${size} icon is drawn at another size: ${dimensions}")
    endif()
endforeach()

file(READ ${PREFIX}/share/doc/wirelark/LICENSE licence LIMIT 200)
if(NOT licence MATCHES "GNU GENERAL PUBLIC LICENSE[ \n]+Version 3")
    message(FATAL_ERROR "the licence is not the GPL version 3")
endif()

find_program(VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND ${VALIDATE} ${PREFIX}/share/applications/${id}.desktop
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${output}")
endif()

file(STRINGS ${PREFIX}/share/applications/${id}.desktop icon REGEX "^Icon=")
if(NOT icon STREQUAL "Icon=${id}")
    message(FATAL_ERROR "the menu entry names another icon: ${icon}")
endif()
# Started from the menu the working directory is whatever the launcher picks, usually home.
file(STRINGS ${PREFIX}/share/applications/${id}.desktop exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=wirelark --use-state-dir %u")
    message(FATAL_ERROR "the menu entry does not work in the state folder: ${exec}")
endif()
# Feed links from the browser and downloaded feeds open in the reader.
file(STRINGS ${PREFIX}/share/applications/${id}.desktop mime REGEX "^MimeType=")
foreach(type x-scheme-handler/feed application/rss\\+xml application/atom\\+xml
             application/rdf\\+xml)
    # file(STRINGS) keeps the separators escaped, as "\;".
    if(NOT mime MATCHES "[=;]${type}\\\\?;")
        message(FATAL_ERROR "the menu entry does not take ${type}: ${mime}")
    endif()
endforeach()

# Validation that needs no network: the test must pass offline. Warnings fail it as well.
find_program(APPSTREAMCLI appstreamcli REQUIRED)
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --no-color
                        ${PREFIX}/share/metainfo/${id}.metainfo.xml
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR output MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "appstreamcli validate: ${output}")
endif()

find_program(GROFF groff REQUIRED)
execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${PREFIX}/share/man/man1/wirelark.1
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "the manual page does not format cleanly: ${output}")
endif()
